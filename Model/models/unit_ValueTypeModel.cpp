/*
 * Keeps a process-wide list of value-type category names, whose positions are TValueType::CatID
 * values, and formats numbers with units for display. It also stores and looks up value types
 * through the object manager. LoadCategories replaces the list from a JSON array in a database
 * setting and pads it so that every CatID in use has a name. SaveCategories writes the list back
 * through TDBSettingsModel, while the free category helpers change only the list in memory.
 * FormatValueWithUnits picks an SI prefix from a fixed table, and valueText builds the pieces that
 * both FormatValueList overloads join.
 */
#include "models/unit_ValueTypeModel.h"

#include <QLocale>

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "models/unit_DBSettingsModel.h"
#include "models/unit_RefDataSupport.h"
#include "models/unit_UnitConverter.h"

using namespace qor::orm;

// Positions are stored CatID values, so reordering or removing an entry would relabel every type
// that points at it.
QStringList CategoryList = {QStringLiteral("Geometry"),  QStringLiteral("Optics"),    QStringLiteral("Deposition"),
                            QStringLiteral("Process"),   QStringLiteral("Tribology"), QStringLiteral("Other"),
                            QStringLiteral("Chemistry"), QStringLiteral("Electrical")};

namespace {
// Key of the TDBSetting row that holds the names as a JSON array of strings.
const QString CategoriesKey = QStringLiteral("ValueTypeCategories");

// printf's "%.4g" for people: the user's decimal separator (QLocale's
// default), nothing else of the locale.
QString fourDigits(double v, int Digits = 4) {
  char buf[64];
  // General format with Digits significant digits: 1234.5 gives "1235", and 12345.6 gives
  // "1.235e+04" because its exponent reaches the precision.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, Digits);
  QString s = QString::fromLatin1(buf, int(r.ptr - buf));
  // Only the '.' is swapped; no group separators are added, so 28800 stays "28800".
  if (const QString dp = QLocale().decimalPoint(); dp != QLatin1String(".")) s.replace(QLatin1Char('.'), dp);
  return s;
}

// "nm", "kPa", "mbar": a prefix before a unit of the unit table. Another
// prefix would make "2 knm" of 2000 nm.
bool CarriesPrefix(const QString &Units) {
  static const QString prefixes = QStringLiteral("TGMkcmu\u00B5\u03BCnp");
  // Needs at least two characters, so a bare "m" is a unit and not a prefix. Both U+00B5 and
  // U+03BC count as micro.
  return Units.size() >= 2 && prefixes.contains(Units[0]) && TUnitConverter::UnitExists(Units.mid(1));
}
// Units whose prefixed forms people write. Kelvin, seconds and moles take
// only the small ones (mK, ms, but never kK or ks); counts, degrees,
// percentages, magnifications and other units take none.
bool TakesPrefix(const QString &Units, bool Up) {
  static const QStringList both = {QStringLiteral("m"),  QStringLiteral("g"),      QStringLiteral("Pa"), QStringLiteral("N"),
                                   QStringLiteral("J"),  QStringLiteral("W"),      QStringLiteral("V"),  QStringLiteral("A"),
                                   QStringLiteral("Hz"), QStringLiteral("\u03A9"), QStringLiteral("\u2126"), QStringLiteral("F"),
                                   QStringLiteral("S"),  QStringLiteral("T"),      QStringLiteral("eV"), QStringLiteral("L"),
                                   QStringLiteral("l"),  QStringLiteral("Wh"),     QStringLiteral("bar"), QStringLiteral("B")};
  static const QStringList smallOnly = {QStringLiteral("s"), QStringLiteral("K"), QStringLiteral("mol"), QStringLiteral("rad")};
  // Up is true for magnitudes from 1000 on. Then only the first list qualifies, so 5000 s stays in
  // seconds while 0.005 s becomes "5 ms". Matching is exact and case-sensitive.
  return both.contains(Units) || (!Up && smallOnly.contains(Units));
}
}  // namespace

QString GetCategoryName(int Index) {
  // A CatID beyond the loaded list shows as its number rather than failing.
  if (Index < 0 || Index >= CategoryList.size()) return QString::number(Index);
  return CategoryList[Index];
}

int FindCategoryIndex(const QString &Name) {
  // The first match wins; LoadCategories does not remove names that differ only in case.
  for (int i = 0; i < CategoryList.size(); ++i)
    if (refdata::SameText(CategoryList[i], Name)) return i;
  return -1;
}

void AddCategory(const QString &Name) {
  if (FindCategoryIndex(Name) < 0) CategoryList << Name;
}

void RenameCategory(int Index, const QString &Name) {
  if (Index >= 0 && Index < CategoryList.size()) CategoryList[Index] = Name;
}

QString FormatValueWithUnits(double Value, const QString &Units) {
  const double a = std::fabs(Value);
  const bool compound = Units.contains(QLatin1Char('/')) || Units.contains(QChar(0x00B7));
  // Example: 0.0005 A passes every test and becomes "500 µA", while 0.5 A fails the range test and
  // prints "0.5 A".
  if (Value != 0 && !Units.isEmpty() && (a < 0.1 || a >= 1000) && !compound && !CarriesPrefix(Units) &&
      TakesPrefix(Units, a >= 1000)) {
    struct Prefix {
      double from, scale;
      const char16_t *sym;
    };
    // Scanned from large to small, and the first threshold the magnitude reaches wins. 1500 W
    // gives 1500*1e-3, "1.5 kW"; 0.05 m gives "50 mm". The last entry, with threshold 0, makes
    // anything below 1e-9 pico.
    static const Prefix prefixes[] = {{1e9, 1e-9, u"G"},      {1e6, 1e-6, u"M"}, {1000, 1e-3, u"k"}, {0.001, 1e3, u"m"},
                                      {1e-6, 1e6, u"\u00B5"}, {1e-9, 1e9, u"n"}, {0, 1e12, u"p"}};
    for (const Prefix &p : prefixes)
      if (a >= p.from) return fourDigits(Value * p.scale) + QLatin1Char(' ') + QString::fromUtf16(p.sym) + Units;
  }
  // A large value in a unit that takes no prefix keeps its digits ("28800 s",
  // "1823.15 K"), not an exponent.
  QString s = !Units.isEmpty() && a >= 1000 ? fourDigits(Value, 6) : fourDigits(Value);
  if (!Units.isEmpty()) s += QLatin1Char(' ') + Units;
  return s;
}

namespace {
QString valueText(const TValueType *Type, double Value, const QString &Description) {
  // A null Type gives " = value" with no symbol and no unit.
  QString s = (Type ? QString(Type->Symbol) : QString()) + QStringLiteral(" = ") +
              FormatValueWithUnits(Value, Type ? QString(Type->Units) : QString());
  if (!Description.isEmpty()) s += QStringLiteral(" [") + Description + QLatin1Char(']');
  return s;
}
}  // namespace

QString FormatValueList(const std::vector<std::shared_ptr<TValue>> &Values) {
  QStringList parts;
  for (const auto &v : Values) parts << valueText(v->ValueType.Get().get(), v->Value, v->Description);
  return parts.join(QStringLiteral(";  "));
}

QString FormatValueList(const std::vector<TFolderValues::TValueRow> &Values,
                        const std::map<qint32, std::shared_ptr<TValueType>> &Types) {
  QStringList parts;
  for (const auto &v : Values) {
    // A row without TypeId, or with one missing from Types, is shown without symbol and unit
    // instead of failing.
    const auto type = v.TypeId ? Types.find(*v.TypeId) : Types.end();
    parts << valueText(type != Types.end() ? type->second.get() : nullptr, v.Value, v.Description);
  }
  return parts.join(QStringLiteral(";  "));
}

std::shared_ptr<TValueType> TValueTypeModel::AddType(const QString &Symbol, const QString &Title, const QString &Units,
                                                     qint32 Group) {
  auto t = std::make_shared<TValueType>();
  t->Symbol = Symbol;
  t->Title = Title;
  t->Units = Units;
  // Group becomes an index into CategoryList. It is not checked against the list's size;
  // LoadCategories pads the list for it on its next run.
  t->CatID = Group;
  refdata::StampNew(*t);
  FManager.Save(t);
  return t;
}

std::shared_ptr<TValueType> TValueTypeModel::GetType(qint32 ID) { return FManager.Find<TValueType>(ID); }

std::vector<std::shared_ptr<TValueType>> TValueTypeModel::GetTypes() { return FManager.Query<TValueType>().List(); }

std::shared_ptr<TValueType> TValueTypeModel::FindByTitleUnits(const QString &ATitle, const QString &AUnits) {
  // The match runs in memory over the whole list, which is why "%" and "_" are plain characters.
  // Ordering by key returns the lowest-keyed type when several match.
  return refdata::FirstWhere(FManager.Query<TValueType>().OrderBy(Dic.Id()).List(), [&](const TValueType &t) {
    return refdata::SameText(t.Title, ATitle) && refdata::SameText(t.Units, AUnits);
  });
}

QString TValueTypeModel::CanDelete(qint32 ID) {
  TValueDictionary values;
  // A TValueDictionary is needed here because Dic describes value types, not values.
  const qint64 n = FManager.Query<TValue>().Where(Eq(values.Typeid().Id(), ID)).Count();
  // An empty text means the type may be deleted.
  if (n == 0) return {};
  return QStringLiteral("Cannot delete: used by %1 value(s).").arg(n);
}

void TValueTypeModel::LoadCategories() {
  auto row = FManager.Find<TDBSetting>(CategoriesKey);
  if (row && !row->SettingValue.isEmpty()) {
    // With exceptions off, invalid JSON gives a discarded value. Anything but an array leaves the
    // current list untouched. Non-string elements keep their JSON text, so 5 becomes "5".
    const auto j = nlohmann::json::parse(row->SettingValue.toStdString(), nullptr, false);
    if (j.is_array()) {
      CategoryList.clear();
      for (const auto &e : j) CategoryList << QString::fromStdString(e.is_string() ? e.get<std::string>() : e.dump());
    }
  }
  // Starting at the current last index means the list is never shortened. Example: 3 names and a
  // type with CatID 5 add "Category 3", "Category 4" and "Category 5".
  qint32 needed = qint32(CategoryList.size()) - 1;
  for (const auto &t : GetTypes()) needed = std::max<qint32>(needed, t->CatID);
  bool appended = false;
  while (CategoryList.size() <= needed) {
    CategoryList << QStringLiteral("Category %1").arg(CategoryList.size());
    appended = true;
  }
  // Saves when no row existed, which stores the defaults, or when padding added names. An existing
  // row that is empty or unparsable and needed no padding is left as it is.
  if (!row || appended) SaveCategories();
}

void TValueTypeModel::SaveCategories() {
  nlohmann::json j = nlohmann::json::array();
  for (const QString &name : CategoryList) j.push_back(name.toStdString());
  TDBSettingsModel(FManager).SetValue(CategoriesKey, QString::fromStdString(j.dump()));
}

void TValueTypeModel::MoveToCategory(qint32 ValueTypeID, qint32 NewCatID) {
  auto t = GetType(ValueTypeID);
  // Unknown IDs are ignored, and NewCatID is not checked against CategoryList.
  if (!t) return;
  t->CatID = NewCatID;
  FManager.Flush();
}
