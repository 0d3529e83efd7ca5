#pragma once
// Filling the history viewer's list from a list file (shared by the list
// opening, the deletions and the move into a safe).
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "client/history/listwork.h"
#include "client/records/recordfile.h"

class QTextEdit;
class QTreeWidgetItem;

namespace history {

// The rows of a list file read but not shown yet (the list on show stays
// as it is meanwhile), with what the boxes take after them.
struct ListRows {
  std::vector<QTreeWidgetItem*> rows;  // owned until shown
  std::string last;                    // the last record's bytes
  bool anyBody = false;                // some record has a body
  bool read = true;                    // false: the file could not be read (error tells)
  QString error;
  ListRows() = default;
  ListRows(const ListRows&) = delete;
  ListRows& operator=(const ListRows&) = delete;
  ~ListRows();
};
// Reads the rows of file (a program path, or a real one such as a
// compaction's twin); with between, between() is called every millisecond
// or so of the reading (the window's turns).
bool readRows(const QString& file, ListRows& out, const std::function<void()>& between);
// Shows the rows read, in one step, as the viewer's list of kind (the rows
// pass to the list). After a non-empty list the boxes Text7, Text8, Text9
// hold the last record's fields, trimmed when trimBoxes is true or as the
// whole fixed-width fields otherwise, and the body box its body passed
// through the clipboard; an empty list leaves the boxes. The selection
// marker Text5 is emptied. Returns the number of rows.
int showRows(int kind, ListRows& rows, bool trimBoxes);

// Lists the file of kind again in the viewer and counts it (also the VIP
// counter when it is the VIP room), then the mails stored into it
// meanwhile; gives the rows listed. The rows are those of listed when
// given (a compaction read them from its twin), else they are read now,
// with the window's turns.
int relist(int kind, ListRows* listed = nullptr);

// The window's turns during a list's compaction, and the rows of the
// compacted list read from the twin before it takes the list's place.
struct CompactionWithRows {
  ListRows rows;
  bool read = false;
  records::RawRecordFile::Turns turns{&listTurn, [this](const QString& twin) {
                                        read = readRows(twin, rows, &listTurn);
                                      }};
};

// Adds the rows of the records the list file of kind gained past the rows
// on show (a mail check or a send appended them), leaving the rows, the
// boxes and the selection as they are; the count box follows. Returns the
// number of rows.
int addNewRows(int kind);

// What the user is told of a list longer than a list can be.
QString tooLongText(int count);

// Clears the clipboard, puts the box's text on it as plain text and sets
// the box to the clipboard's text with the blanks at both ends removed.
void clipboardPass(QTextEdit* box);

// The list file of kind 1..6 as the program writes it (empty for others).
QString listFile(int kind);

// The record count of a list file (a missing file is created empty).
int recordCount(const QString& programPath);

}  // namespace history

class QTreeWidget;
class QColor;
namespace history {
// The list's background colour (kept in the property "backColor" as well).
void setListColour(QTreeWidget* view, const QColor& colour);
}  // namespace history
