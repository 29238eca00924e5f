#pragma once
// Small notebooks for the audit dialogs, written row by row, and a CSV
// reader (RFC 4180, independent of the writer under test).
#include <QString>
#include <QStringList>

#include <vector>

#include "RowFixture.h"

namespace audittest {

// Users ada (1, admin) and bob (2, user) and seven audit entries:
//   1  2024-03-04 23:59:59  Item       Create  ada
//   2  2024-03-05 00:00:00  Item       Create  ada
//   3  2024-03-05 09:00:00  File       Update  bob
//   7  2024-03-05 09:00:00  Note       Create  ada   (same second as 3)
//   4  2024-03-05 23:59:59  Signature  Create  bob
//   5  2024-03-06 00:00:00  Signature  Create  ada
//   6  2024-03-06 01:00:00  Item 0     Delete  user 9 (deleted since)  "Recycle bin emptied"
void FillLog(qortest::Notebook &nb);

// Project 3 "Alloys, \"hot\"" with folder 7 "Furnace; north", action type 1
// "Anneal" on equipment 1 "Oven", file type 1 ".csv Table", value type 1
// "T Temperature", and the items
//   10  procedure in folder 7 with a quote and a semicolon in its title, no values
//   11  action in folder 7, a line break and non-ASCII in its title, Anneal on
//       Oven, no files and no values
//   12  action at the top level, Anneal on Oven, complete
// and the active rule "Anneal; \"strict\"" (error) requiring Table and
// Temperature. Project 4 "Clean" has one complete action (13).
void FillReportNotebook(qortest::Notebook &nb);

std::vector<QStringList> ReadCsv(const QString &Text, QChar Separator);

}  // namespace audittest
