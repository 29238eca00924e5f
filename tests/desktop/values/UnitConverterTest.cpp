// The unit table, conversion within a category and the reading of a number
// typed with a unit.
#include <gtest/gtest.h>

#include <QLocale>

#include <cmath>
#include <stdexcept>

#include "models/unit_UnitConverter.h"
#include "models/unit_ValueTypeModel.h"

namespace {

// Builds a QString from UTF-8, which is needed for the µ, Å and ° in unit symbols.
QString U(const char *s) { return QString::fromUtf8(s); }

TEST(UnitConverter, TableHasThirteenCategoriesInOrder) {
  EXPECT_EQ(TUnitConverter::GetCategories(),
            (QStringList{"Length", "Energy", "Temperature", "Pressure", "Current", "Voltage", "Power", "Mass", "Volume",
                         "Concentration", "Mass concentration", "Time", "Frequency"}));
  // Thirteen categories share 57 units between them.
  EXPECT_EQ(TUnitConverter::Table().size(), 57);
  EXPECT_EQ(TUnitConverter::GetUnits("Length"), (QStringList{"m", "mm", U("µm"), "nm", U("Å"), "pm", "cm"}));
  EXPECT_EQ(TUnitConverter::GetUnits("Concentration"), (QStringList{"mol/L", "mmol/L"}));
  EXPECT_EQ(TUnitConverter::GetUnits("Mass concentration"), (QStringList{"g/L", "mg/mL"}));
  // Category names are matched case-sensitively.
  EXPECT_TRUE(TUnitConverter::GetUnits("length").isEmpty());
  EXPECT_EQ(TUnitConverter::GetCategoryForUnit(U("°F")), "Temperature");
  // An unknown unit gives an empty category and no exception.
  EXPECT_EQ(TUnitConverter::GetCategoryForUnit("furlong"), "");
  // Letter case matters: "MM" is no unit, "mm" is.
  EXPECT_TRUE(TUnitConverter::UnitExists("mm"));
  EXPECT_FALSE(TUnitConverter::UnitExists("MM"));
  EXPECT_FALSE(TUnitConverter::UnitExists(""));
  // Every category opens on its base unit (factor 1, no offset).
  for (const QString &c : TUnitConverter::GetCategories()) {
    // The first unit of each category is its base; every table row with that symbol must have
    // factor 1 and no offset.
    const QString base = TUnitConverter::GetUnits(c).first();
    EXPECT_EQ(TUnitConverter::Convert(1, base, base), 1) << c.toStdString();
    for (const TUnitDef &u : TUnitConverter::Table())
      if (u.Symbol == base) EXPECT_TRUE(u.Factor == 1 && !u.IsOffset) << c.toStdString();
  }
}

TEST(UnitConverter, ConvertsKnownValues) {
  const struct {
    double value;
    const char *from, *to;
    double expected;
  } cases[] = {
      {25, "°C", "K", 298.15},       {212, "°F", "°C", 100}, {32, "°F", "K", 273.15},       {1, "atm", "bar", 1.01325},
      {1, "Torr", "Pa", 133.322368}, {2, "µm", "nm", 2000},  {1, "Å", "pm", 100},           {1, "eV", "J", 1.602176634e-19},
      {1, "keV", "meV", 1e6},        {1500, "mW", "W", 1.5}, {1, "h", "min", 60},           {3, "GHz", "MHz", 3000},
      {250, "mg", "g", 0.25},        {5, "µL", "mL", 0.005}, {20, "mmol/L", "mol/L", 0.02}, {1, "mg/mL", "g/L", 1},
      {1, "kV", "mV", 1e6},          {2, "µA", "nA", 2000},  {1, "GPa", "MPa", 1000},       {100, "mbar", "kPa", 10},
  };
  // The tolerance is relative: for 1 eV to J the result may be off by at most about 1.6e-31.
  for (const auto &c : cases)
    EXPECT_NEAR(TUnitConverter::Convert(c.value, U(c.from), U(c.to)), c.expected, 1e-12 * std::abs(c.expected))
        << c.value << " " << c.from << " -> " << c.to;
}

// Every pair of units of each category, there and back. Through an offset
// (273.15, 459.67) a tiny number keeps its error relative to the offset.
TEST(UnitConverter, RoundTripsWithinEveryCategory) {
  // Every ordered pair of units in a category is tried, including a unit paired with itself.
  for (const QString &category : TUnitConverter::GetCategories()) {
    const QStringList units = TUnitConverter::GetUnits(category);
    // Temperature goes through offsets, so its tolerance is widened: for 3.5e-7 the allowed error
    // is 1e-12 × (3.5e-7 + 500), about 5e-10, and not 3.5e-19.
    const double offsetScale = category == "Temperature" ? 500 : 0;
    for (const QString &a : units)
      for (const QString &b : units)
        for (double v : {1.0, -40.0, 1234.5678, 3.5e-7}) {
          const double back = TUnitConverter::Convert(TUnitConverter::Convert(v, a, b), b, a);
          EXPECT_NEAR(back, v, 1e-12 * (std::abs(v) + offsetScale)) << v << " " << a.toStdString() << " <-> " << b.toStdString();
        }
  }
}

TEST(UnitConverter, RefusesUnknownUnitsAndOtherCategories) {
  const struct {
    const char *from, *to, *message;
  } cases[] = {
      {"furlong", "m", "Unknown unit: \"furlong\""},
      {"m", "MM", "Unknown unit: \"MM\""},
      {"parsec", "MM", "Unknown unit: \"parsec\""},  // the source first
      {"kg", "m", "Cannot convert between categories \"Mass\" and \"Length\""},
      // Mass and amount concentrations are not the same quantity.
      {"mg/mL", "mol/L", "Cannot convert between categories \"Mass concentration\" and \"Concentration\""},
      {"mol/L", "g/L", "Cannot convert between categories \"Concentration\" and \"Mass concentration\""},
      {"°C", "J", "Cannot convert between categories \"Temperature\" and \"Energy\""},
  };
  // Each case must throw std::invalid_argument with exactly this message; a conversion that goes
  // through counts as a failure.
  for (const auto &c : cases) {
    try {
      TUnitConverter::Convert(1, U(c.from), U(c.to));
      ADD_FAILURE() << c.from << " -> " << c.to << " converted";
    } catch (const std::invalid_argument &e) {
      EXPECT_EQ(U(e.what()), U(c.message));
    }
  }
}

TEST(UnitConverter, ReadsNumbersTypedWithUnits) {
  const struct {
    const char *text, *to;
    bool ok;
    double value;
    // The unit text as read, which may be a unit the table does not know.
    const char *unit;  // the unit read
    // known tells whether the table has the unit read; converted tells whether the value was
    // brought into the target unit.
    bool known, converted;
  } cases[] = {
      {"12.5 mm", "m", true, 0.0125, "mm", true, true},
      {"12.5mm", "m", true, 0.0125, "mm", true, true},
      {"  7 ", "m", true, 7, "", false, false},
      {"-3e2 K", "°C", true, -573.15, "K", true, true},
      {"25 °C", "K", true, 298.15, "°C", true, true},
      {"1 mg/mL", "g/L", true, 1, "mg/mL", true, true},
      {"5 furlongs", "m", true, 5, "furlongs", false, false},
      {"3 kg", "m", true, 3, "kg", true, false},
      {"2 mm", "parsec", true, 2, "mm", true, false},
      {"10 m2", "m", false, 0, "", false, false},
      {"abc", "m", false, 0, "", false, false},
      {"   ", "m", false, 0, "", false, false},
      {"", "m", false, 0, "", false, false},
      {"mm", "m", false, 0, "", false, false},
      {"1.2.3 mm", "m", false, 0, "", false, false},
      {"nan", "m", false, 0, "", false, false},
  };
  for (const auto &c : cases) {
    double v = -1;
    // Both entry points must agree on whether the text can be read.
    ASSERT_EQ(TUnitConverter::TryParseWithUnit(U(c.text), U(c.to), v), c.ok) << c.text;
    const auto parsed = TUnitConverter::ParseWithUnit(U(c.text), U(c.to));
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    // The tolerance never drops below 1e-12 absolute, which matters for results near zero.
    EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::abs(c.value))) << c.text;
    EXPECT_EQ(parsed->Unit, U(c.unit)) << c.text;
    EXPECT_EQ(parsed->UnitKnown, c.known) << c.text;
    EXPECT_EQ(parsed->Converted, c.converted) << c.text;
  }
}

// Numbers read with the user's decimal separator and nothing else: under a
// decimal comma "1.234" is neither 1.234 nor 1234 but refused, and a comma
// is never taken as digit grouping under a decimal point.
TEST(UnitConverter, ReadsTheUsersDecimalSeparator) {
  // The default locale is saved first and set back at the end, so later tests do not inherit the
  // German one.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  double v = 0;
  EXPECT_TRUE(TUnitConverter::TryParseWithUnit("12,5 mm", "m", v));
  EXPECT_DOUBLE_EQ(v, 0.0125);
  EXPECT_TRUE(TUnitConverter::TryParseWithUnit("1,5", "m", v));
  EXPECT_DOUBLE_EQ(v, 1.5);
  // Under a decimal comma a dot is refused outright rather than read either as a decimal point or
  // as grouping, with or without a unit.
  EXPECT_FALSE(TUnitConverter::TryParseWithUnit("1.234", "m", v));
  EXPECT_FALSE(TUnitConverter::TryParseWithUnit("2.5 mm", "mm", v));
  EXPECT_FALSE(TUnitConverter::ReadNumber("1.234").has_value());
  // What the program writes for the user reads back unchanged.
  for (double d : {1.234, 1234.5678, 1e-20, -0.5})
    EXPECT_EQ(TUnitConverter::ReadNumber(TUnitConverter::NumberText(d)), d) << TUnitConverter::NumberText(d).toStdString();
  QLocale::setDefault(QLocale::c());
  // Under the C locale "1,500" is refused, not read as 1500.
  EXPECT_FALSE(TUnitConverter::TryParseWithUnit("1,500", "m", v));
  EXPECT_EQ(TUnitConverter::ReadNumber("1.234"), 1.234);
  QLocale::setDefault(saved);
}

// Units that carry a prefix keep it: 2000 nm never shows as "2 knm".
TEST(UnitConverter, ValuesInPrefixedUnitsShowWithoutASecondPrefix) {
  // A value already in a prefixed unit keeps that unit as it is; a base unit may take a prefix, so
  // 2000 m becomes "2 km" and 1500 g becomes "1.5 kg".
  const struct {
    double value;
    const char *units, *expected;
  } cases[] = {
      {2000, "nm", "2000 nm"},   {1500, "kg", "1500 kg"}, {0.05, "mbar", "0.05 mbar"}, {2500, "kPa", "2500 kPa"},
      {0.002, "µm", "0.002 µm"}, {2000, "m", "2 km"},     {1500, "g", "1.5 kg"},
  };
  for (const auto &c : cases) EXPECT_EQ(FormatValueWithUnits(c.value, U(c.units)), U(c.expected)) << c.value << " " << c.units;
}

}  // namespace
