// The INI store keeps any text intact and leaves the rest of a hand-edited file alone.
#include "SettingsFixture.h"
#include "settings/unit_IniWorker.h"

class IniWorkerTest : public SettingsFixture {};

TEST_F(IniWorkerTest, AwkwardValuesSurviveARoundTrip) {
  const QStringList values = {"a,b,c",
                              "x=y=z",
                              "Grüße ✓ 日本語",
                              "\"quoted\"",
                              "say \"hi\"",
                              " leading blank",
                              "trailing blank ",
                              "",
                              "C:\\dir\\",
                              "\\\\server\\share",
                              "two\nlines",
                              "tab\there",
                              "\r\n",
                              ";not a comment",
                              "[not a section]",
                              "#hash",
                              "=",
                              "\"",
                              "bell\x07",
                              "\\n is not a newline"};
  const QString file = path("awkward.ini");
  {
    TIniWorker w(file, "Settings");
    for (int i = 0; i < values.size(); ++i) w.WriteValue(QString("V%1").arg(i), values[i]);
  }
  TIniWorker r(file, "Settings");
  for (int i = 0; i < values.size(); ++i) EXPECT_EQ(r.ReadValue(QString("V%1").arg(i), "<absent>"), values[i]) << "value " << i;
  // Every value is on one line of its own.
  EXPECT_EQ(slurp(file).count('\n'), values.size() + 1);
}

TEST_F(IniWorkerTest, HandEditedFileIsReadLikeAnIniAndKeptOnWrite) {
  const QString file = path("hand.ini");
  spit(file,
       "\xEF\xBB\xBF; written by an administrator\r\n"
       "[Other]\r\nWebDAVUrl=not this one\r\n\r\n"
       "[settings]\r\n"
       "  WebDAVUrl = https://dav.example/ \r\n"
       "Quoted=\"  padded  \"\r\n"
       "; DBMode=1\r\n"
       "DBMode=0x1\r\n"
       "Empty=\r\n"
       "\r\n[Tail]\r\nx=1\r\n");
  TIniWorker w(file, "Settings");
  EXPECT_EQ(w.ReadValue("webdavurl", ""), "https://dav.example/");
  EXPECT_EQ(w.ReadValue("Quoted", ""), "  padded  ");
  EXPECT_EQ(w.ReadValue("DBMode", 0), 1);
  EXPECT_TRUE(w.ValueExists("Empty"));
  EXPECT_EQ(w.ReadValue("Empty", "default"), "");
  EXPECT_FALSE(w.ValueExists("x"));

  w.WriteValue("DBMode", 0);
  w.WriteValue("Added", "new");
  const QString text = slurp(file);
  EXPECT_TRUE(text.contains("; written by an administrator"));
  EXPECT_TRUE(text.contains("; DBMode=1"));
  EXPECT_TRUE(text.contains("WebDAVUrl=not this one"));
  EXPECT_TRUE(text.contains("[Tail]\nx=1"));
  EXPECT_EQ(w.ReadValue("DBMode", -1), 0);
  EXPECT_EQ(TIniWorker(file, "Tail").ReadValue("Added", "absent"), "absent");
  EXPECT_EQ(w.ReadValue("Added", ""), "new");
  w.DeleteValue("Added");
  EXPECT_FALSE(w.ValueExists("Added"));
}

TEST_F(IniWorkerTest, MissingFileReadsDefaultsAndUnwritableFileFailsLoudly) {
  TIniWorker missing(path("none/settings.ini"), "Settings");
  EXPECT_EQ(missing.ReadValue("DBMode", 7), 7);
  EXPECT_FALSE(missing.ValueExists("DBMode"));

  spit(path("file"), "x");
  TIniWorker blocked(path("file") + "/settings.ini", "Settings");
  EXPECT_THROW(blocked.WriteValue("DBMode", 1), ESettings);
}
