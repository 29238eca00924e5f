// The search index of both backends: the search finds with it exactly what
// reading every row with LIKE finds, the index follows every write, an
// existing notebook gets it once, and both backends find the same.
#include <gtest/gtest.h>

#include "RowFixture.h"
#include "models/unit_SearchIndex.h"
#include "models/unit_SearchModel.h"

using namespace qortest;

namespace {

using V = std::vector<std::string>;

// The notebook every test searches.
void Fill(Notebook &nb_) {
  Notebook *nb = &nb_;
  {
    nb->user(1, "ann", dbUser);
    nb->user(2, "bob", dbUser);
    nb->project(1, "Alloys", 1);
    nb->project(2, "Coatings", 2);
    nb->folder(5, 1, "Furnace");
    nb->fileType(1, ".csv", "Table");
    nb->valueType(1, "T", "Temperature", "K");
    using L = TItemLevel;
    nb->item({1, 1, 5, 0, "Anneal STEEL", L::Proc, "heat slowly; Straße", "substrate: Ärger-Stahl"});
    nb->item({2, 1, 5, 1, "Quench", L::Action, QString::fromUtf8("ПРОБА in water, ΣΟΦΟΣ"), "rate 50%_a"});
    nb->item({3, 2, 0, 0, "Sputter coat", L::Proc, "", "say \"hi\" AND NEAR(x) -y *"});
    nb->item({4, 2, 0, 3, "Old anneal", L::Action, "deleted one", {}, 0, 0, true});
    // Kelvin sign, long s, capital sharp s and a sign beyond the BMP: each folds to its own kind.
    nb->item({5, 1, 5, 1, QString::fromUtf8("\u212Aelvin maſs \u1E9Ee \U0001F600ok"), L::Action, "C:\\data"});
    nb->item({6, 2, 0, 0, "ab", L::Proc, "x", "at"});
    nb->file(1, 2, 1, "curve of quench steel");
    nb->file(2, 4, 1, "anneal log");
    nb->file(3, 5, 1, "indent_1");
    nb->entry(1, 2, "Quench protocol");
    nb->value(1, 5, 1, 300, "after anneal");
    nb->value(2, 4, 1, 300, "anneal again");
    nb->value(3, 2, 1, 1, "");
    nb->tag(1, "Steel");
    nb->itemTag(1, 1, 1);
    // Letters a server's collation may take for the same: accents, full width, ligatures.
    nb->item({7, 2, 0, 0, QString::fromUtf8("Café naïve"), L::Proc, QString::fromUtf8("ＦＵＬＬ width, ﬁne"), "cafe"});
  }
}

std::vector<std::string> Hits(const std::vector<TSearchResult> &results) {
  static const char *kinds[] = {"item", "entry", "file", "value", "tag"};
  std::vector<std::string> out;
  for (const auto &r : results)
    out.push_back(std::string(kinds[r.Kind]) + ":" + std::to_string(r.ItemId) + ":" + r.MatchedField.toStdString() + ":" +
                  r.EntityName.toStdString());
  return out;
}

// Every term's hits, for all and for user 1 (projects of his own), in order.
std::vector<V> SearchAll(Notebook &nb, const std::vector<QString> &terms) {
  std::vector<V> out;
  for (const QString &t : terms) {
    out.push_back(Hits(nb.dm().Search().Search(t)));
    out.push_back(Hits(nb.dm().Search().Search(t, 1, dbUser)));
  }
  return out;
}

class SearchIndex : public BothBackends {
 protected:
  void SetUp() override {
    BothBackends::SetUp();
    if (!db) return;
    nb = std::make_unique<Notebook>(*db);
    Fill(*nb);
  }
  bool sqlite() const { return db->backend() == Backend::SQLite; }

  std::vector<std::string> hits(const std::vector<TSearchResult> &results) { return Hits(results); }
  std::vector<V> searchAll(const std::vector<QString> &terms) { return SearchAll(*nb, terms); }
  // The same terms with the index and by reading every row (the index set aside).
  void expectSameAsReadingEveryRow(const std::vector<QString> &terms) {
    ASSERT_TRUE(qor::search::HasIndex(*nb->module().DBConnection()));
    const auto indexed = searchAll(terms);
    nb->exec("UPDATE DBSettings SET SettingValue = 'set aside' WHERE SettingKey = ?", {QString(qor::search::MarkerKey)});
    ASSERT_FALSE(qor::search::HasIndex(*nb->module().DBConnection()));
    const auto read = searchAll(terms);
    nb->exec("UPDATE DBSettings SET SettingValue = ? WHERE SettingKey = ?",
             {qor::search::MarkerValue(), QString(qor::search::MarkerKey)});
    for (size_t i = 0; i < terms.size() * 2; ++i)
      EXPECT_EQ(indexed[i], read[i]) << terms[i / 2].toStdString() << (i % 2 ? " (user 1)" : "");
  }
  // Rows of the index for a row of a table: SQLite's FTS rows; MariaDB's trigrams and queued entries.
  qint64 indexRows(const char *fts, qint64 rowid) {
    if (sqlite()) return nb->count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE rowid = ?").arg(fts), {rowid});
    qint64 source = 0;
    while (QString::fromLatin1(qor::search::IndexedTables[source].Fts) != QLatin1String(fts)) ++source;
    return nb->count("SELECT COUNT(*) FROM SearchGrams WHERE Src = ? AND RowId = ?", {source, rowid}) +
           nb->count("SELECT COUNT(*) FROM SearchQueue WHERE Src = ? AND RowId = ?", {source, rowid});
  }

  std::unique_ptr<Notebook> nb;
};

const std::vector<QString> kTerms = {
    // case, beyond ASCII too; accents kept apart
    "anneal", "ANNEAL", "steel", "Ärger", "ärger", "arger", QString::fromUtf8("проба"), QString::fromUtf8("σοφος"),
    QString::fromUtf8("σοφοσ"), "straße", "STRASSE", QString::fromUtf8("\u1E9Ee"), "kelvin", QString::fromUtf8("\u212Aelv"),
    "mass", QString::fromUtf8("maſs"), QString::fromUtf8("\U0001F600ok"),
    // "%", "_", quotes and words the index's query language knows, as they stand
    "50%", "50%_a", "%_a", "0%_", "indent_1", "indent%1", "\"hi\"", "y \"hi", "AND NEAR(x)", "NEAR", "-y *", "C:\\data",
    "C:data",
    // shorter than a trigram, and exactly one
    "a", "at", "ab", "x", "hea", "cur",
    // deleted items, values and files on them, an empty description
    "deleted one", "anneal again", "anneal log",
    // word passes, with words shorter than a trigram among them
    "quench curve", "heat steel", "50% sputter", "at ab", "quench nothing", "STEEL quench",
    // accents, full width and ligatures: each letter is itself
    QString::fromUtf8("café"), "cafe", "CAFE", QString::fromUtf8("CAFÉ"), "naive", QString::fromUtf8("naïve"), "full",
    QString::fromUtf8("ＦＵＬＬ"), QString::fromUtf8("ｆｕｌｌ"), "fine", QString::fromUtf8("ﬁne"), ", ",
    QString::fromUtf8("é")};

TEST_P(SearchIndex, FindsWhatReadingEveryRowFinds) {
  expectSameAsReadingEveryRow(kTerms);
  // And what it finds is there: the table stands for itself, not two empty runs.
  EXPECT_EQ(hits(nb->dm().Search().Search("kelvin")), (V{"item:5:Title:\u212Aelvin maſs \u1E9Ee \U0001F600ok"}));
  EXPECT_EQ(hits(nb->dm().Search().Search(QString::fromUtf8("σοφος"))), (V{"item:2:Description:Quench"}));
  EXPECT_EQ(hits(nb->dm().Search().Search("\"hi\" AND")), (V{"item:3:Properties:Sputter coat"}));
}

TEST_P(SearchIndex, FollowsEveryWrite) {
  const QString term = "zinc";
  const auto search = [&] { return hits(nb->dm().Search().Search(term)); };
  nb->item({10, 1, 5, 0, "Zinc bath", TItemLevel::Proc});
  nb->exec("UPDATE Items SET Description = 'ZINC again', Title = 'Bath' WHERE ID = 10");
  EXPECT_EQ(search(), (V{"item:10:Description:Bath"}));
  nb->exec("UPDATE Items SET Description = '' WHERE ID = 10");
  EXPECT_EQ(search(), V{});
  nb->exec("UPDATE Items SET Properties = 'zinc: 3' WHERE ID = 10");
  nb->file(11, 10, 1, "zinc.csv");
  nb->entry(12, 10, "Zinc protocol");
  nb->value(13, 10, 1, 5, "zinc content");
  EXPECT_EQ(search(), (V{"item:10:Properties:Bath", "entry:10:Protocol Title:Zinc protocol", "file:10:File Name:zinc.csv",
                         "value:10:Value Description:zinc content"}));
  nb->exec("UPDATE Files SET Title = 'tin.csv' WHERE Id = 11");
  nb->exec("UPDATE LabEntries SET Title = 'Tin protocol' WHERE ID = 12");
  nb->exec("UPDATE DataValues SET Description = 'tin content' WHERE Id = 13");
  EXPECT_EQ(search(), (V{"item:10:Properties:Bath"}));
  // Soft delete and restore keep the rows; the search leaves deleted items out.
  nb->exec("UPDATE Items SET IsDeleted = 1 WHERE ID = 10");
  EXPECT_EQ(search(), V{});
  nb->exec("UPDATE Items SET IsDeleted = 0 WHERE ID = 10");
  EXPECT_EQ(search(), (V{"item:10:Properties:Bath"}));
  nb->exec("UPDATE Files SET Title = 'zinc 2.csv' WHERE Id = 11");
  // A purge takes the item's rows out of SQLite's index with the rows
  // (MariaDB's trigrams of a row gone lead to no row).
  nb->exec("DELETE FROM Files WHERE ItemID = 10");
  nb->exec("DELETE FROM LabEntries WHERE ItemID = 10");
  nb->exec("DELETE FROM DataValues WHERE ItemID = 10");
  nb->exec("DELETE FROM Items WHERE ID = 10");
  if (sqlite())
    for (auto [fts, id] : {std::pair{"SearchItems", 10}, {"SearchFiles", 11}, {"SearchEntries", 12}, {"SearchValues", 13}})
      EXPECT_EQ(indexRows(fts, id), 0) << fts;
  EXPECT_EQ(search(), V{});
  // A rolled-back write leaves the index as it was.
  {
    qor::db::Transaction tx(*nb->module().DBConnection());
    nb->item({14, 1, 5, 0, "Zinc again", TItemLevel::Proc});
  }
  EXPECT_EQ(indexRows("SearchItems", 14), 0);
  expectSameAsReadingEveryRow(kTerms);
}

TEST_P(SearchIndex, AnExistingNotebookGetsItOnceAtConnect) {
  // A notebook from before the index: its rows, no index, no marker.
  auto raw = db->raw();
  for (const auto &t : qor::search::IndexedTables) {
    for (const char *s : {"_ai", "_ad", "_au"}) raw->exec(QStringLiteral("DROP TRIGGER IF EXISTS %1%2").arg(t.Fts, s));
    if (sqlite()) raw->exec(QStringLiteral("DROP TABLE %1").arg(t.Fts));
  }
  if (!sqlite()) raw->exec("DROP TABLE SearchGrams, SearchQueue");
  raw->exec("DELETE FROM DBSettings WHERE SettingKey = ?", {QString(qor::search::MarkerKey)});
  nb->item({20, 1, 5, 0, "Brass from before"});
  EXPECT_FALSE(qor::search::HasIndex(*raw));
  EXPECT_EQ(hits(nb->dm().Search().Search("brass")), (V{"item:20:Title:Brass from before"}));

  auto later = db->connect();
  EXPECT_TRUE(qor::search::HasIndex(*later->DBConnection()));
  EXPECT_GE(indexRows("SearchItems", 20), 1);
  // Folded at the connect: nothing is left queued.
  if (!sqlite()) EXPECT_EQ(nb->count("SELECT COUNT(*) FROM SearchQueue"), 0);
  EXPECT_EQ(hits(nb->dm().Search().Search("brass")), (V{"item:20:Title:Brass from before"}));
  // Once: a connect finds it current and leaves it (a row only it holds stays).
  if (sqlite())
    raw->exec("INSERT INTO SearchItems (rowid, Title) VALUES (999, 'marker row')");
  else
    raw->exec("INSERT INTO SearchGrams (Src, Gram, RowId) VALUES (0, 1, 999)");
  db->connect();
  EXPECT_EQ(indexRows("SearchItems", 999), 1);
  // Text folded by another Unicode version is folded again.
  raw->exec("UPDATE DBSettings SET SettingValue = '1;unicode 1' WHERE SettingKey = ?", {QString(qor::search::MarkerKey)});
  db->connect();
  EXPECT_EQ(indexRows("SearchItems", 999), 0);
  EXPECT_GE(indexRows("SearchItems", 20), 1);
  expectSameAsReadingEveryRow(kTerms);
}

// The rows written since the index was last folded are found before they
// are folded, and a search folds them.
TEST_P(SearchIndex, RowsQueuedAreFoundAndFoldedByTheSearch) {
  if (sqlite()) GTEST_SKIP() << "SQLite's index is written with the row";
  nb->exec("INSERT INTO Items (ID, ProjectID, FolderID, Level, Type, Title, ParentID, CreatedDate, Expanded, SortOrder, "
           "IsDeleted, Version) VALUES (30, 1, 5, 0, 0, 'Bronze cast', 0, '2024-01-01', 0, 0, 0, 0)");
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM SearchQueue WHERE Src = 0 AND RowId = 30"), 1);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM SearchGrams WHERE Src = 0 AND RowId = 30"), 0);
  // Found from the queue by a search that folds nothing (a unit of work is open).
  {
    qor::db::Transaction tx(*nb->module().DBConnection());
    EXPECT_EQ(hits(nb->dm().Search().Search("bronze")), (V{"item:30:Title:Bronze cast"}));
  }
  EXPECT_EQ(hits(nb->dm().Search().Search("BRONZE")), (V{"item:30:Title:Bronze cast"}));
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM SearchQueue"), 0);
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM SearchGrams WHERE Src = 0 AND RowId = 30"),
            qint64(qor::search::TextGrams("Bronze cast").size()));
  // An accent changed alone queues the row again.
  nb->exec(QString::fromUtf8("UPDATE Items SET Title = 'Bronzé cast' WHERE ID = 30"));
  EXPECT_EQ(nb->count("SELECT COUNT(*) FROM SearchQueue WHERE Src = 0 AND RowId = 30"), 1);
  EXPECT_EQ(hits(nb->dm().Search().Search(QString::fromUtf8("bronzé"))), (V{"item:30:Title:Bronzé cast"}));
  EXPECT_EQ(hits(nb->dm().Search().Search("bronze")), V{});
  expectSameAsReadingEveryRow(kTerms);
}

QOR_BOTH_BACKENDS(SearchIndex);

// The same terms give the same hits on both backends, whatever letters a
// server's collation takes for the same.
TEST(SearchOnMariaDB, FindsWhatSQLiteFinds) {
  QOR_REQUIRE_MARIADB(maria);
  FreshDatabase lite(Backend::SQLite), server(Backend::MariaDB, &maria);
  Notebook a(lite), b(server);
  Fill(a);
  Fill(b);
  const auto onSqlite = SearchAll(a, kTerms), onMariaDb = SearchAll(b, kTerms);
  for (size_t i = 0; i < kTerms.size() * 2; ++i)
    EXPECT_EQ(onSqlite[i], onMariaDb[i]) << kTerms[i / 2].toStdString() << (i % 2 ? " (user 1)" : "");
  // What each letter finds, spelt out.
  EXPECT_EQ(Hits(b.dm().Search().Search("cafe")), (V{"item:7:Properties:Café naïve"}));
  EXPECT_EQ(Hits(b.dm().Search().Search(QString::fromUtf8("CAFÉ"))), (V{"item:7:Title:Café naïve"}));
  EXPECT_EQ(Hits(b.dm().Search().Search("naive")), V{});
  EXPECT_EQ(Hits(b.dm().Search().Search("full")), V{});
  EXPECT_EQ(Hits(b.dm().Search().Search(QString::fromUtf8("ｆｕｌｌ"))), (V{"item:7:Description:Café naïve"}));
}

TEST(SearchIndexQuery, EveryTrigramOfTheFoldedTermQuoted) {
  EXPECT_EQ(qor::search::MatchQuery("ab"), QString());
  EXPECT_EQ(qor::search::MatchQuery("ABC"), QString("\"abc\""));
  EXPECT_EQ(qor::search::MatchQuery("a\"bcb\"a"), QString("\"a\"\"b\" AND \"\"\"bc\" AND \"bcb\" AND \"cb\"\"\" AND \"b\"\"a\""));
  EXPECT_EQ(qor::search::MatchQuery("aaaa"), QString("\"aaa\""));
  EXPECT_EQ(qor::search::MatchQuery(QString::fromUtf8("\U0001F600ok")), QString::fromUtf8("\"\U0001F600ok\""));
}

}  // namespace
