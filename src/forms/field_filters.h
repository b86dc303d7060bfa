#pragma once

#include "rules/field_rules.h"

#include <QString>
#include <functional>

class QLineEdit;
class QWidget;

namespace qvx {

class Dialogs;

// The guards of the entry fields, shared by every data-entry window. Each
// install call hangs a small object on the field; it lives and dies with it.

// Filters the characters typed into a QLineEdit or a QComboBox. onFlag runs for
// every key the flag rule counts, before the filter decides on it. A field
// with a rule other than KeyRule::Any takes no text from the clipboard, from
// drag and drop or from an input method, so it never holds a character its
// rule refuses. maxLength > 0 limits what the user can enter; text the program
// puts in the field is not cut.
void installKeyFilter(QWidget *field, KeyRule keys, FlagRule flag, std::function<void()> onFlag = {},
                      int maxLength = 0);

// Lets every line edit of window hold text of any length. QLineEdit cuts
// what is put into it at 32,767 characters by default, and a cut value would
// be saved cut; a field's own limit is its key filter's, which leaves text
// set by the program whole. Call it before the window fills its fields.
void liftLengthLimits(QWidget *window);

// Keeps the characters that no report file can hold (rules/xml_characters.h:
// the control characters but tab and the line ends, U+FFFE, U+FFFF, a lone
// surrogate) out of every text field of window, its line edits (those of
// editable combo boxes too) and its editable plain-text boxes: whatever is
// typed, pasted or dropped keeps the rest of its text, without them. Text the
// program puts into a line edit is left as it is (a plain-text box is
// cleaned at every change); the writer takes care of what reaches a file.
void installXmlCharacterGuard(QWidget *window);

// Runs onEnter each time the field receives the focus.
void installFocusTrigger(QWidget *field, std::function<void()> onEnter);

// Leaving a phone or fax field: blank stays, ten stored characters are
// rewritten in the standard form, anything else shows message (OK only, no
// icon, titled "QVX Error") and puts the focus back into the field. dialogs
// must outlive the field.
void installPhoneLeavingCheck(QLineEdit *field, Dialogs &dialogs, const QString &message);

// Leaving a date field rewrites a valid date as MM/DD/YYYY; referenceYear gives
// the year of a date typed without one.
void installDateLeavingRule(QLineEdit *field, std::function<int()> referenceYear);

// Runs the leaving check of field now, as leaving it would, with its message
// shown at once; true when the field may be left (also for a field without a
// check). A button pressed by its shortcut leaves the focus where it is, so
// its action runs the check of the focused field first.
bool runLeavingCheck(QWidget *field);
// Clicks on target (a list grid's cells or row numbers) act only when
// mayProceed() agrees. A click there loads another row into the entry
// fields, so it must wait while a field holds a value its leaving check
// refuses: the typed text would be replaced before the focus came back to
// it. A refused press takes its release and double click with it.
void guardClicks(QWidget *target, std::function<bool()> mayProceed);

// Whether field was left with a refused value whose message is still to come:
// a button clicked with the mouse has already taken the focus by then.
bool leavingRefusalPending(QWidget *field);

} // namespace qvx
