// The questionnaire and its record in the answer log NEWUSER.DAT.
#include "door/door.h"
#include "services/record_lines.h"

namespace vornak {

void Door::questionnaire() {
  rt_.set_trap(Label::ENDOFFILE);
  rt_.OPENFILE("QUESTIOn.DAT", 1, FileMode::Input);
  rt_.OPENFILE(kAnswerLog, 2, FileMode::Append);
  rt_.WRITETEXT(2, std::string(kUsernameLabel) + USERNAME);
  rt_.statement([&] {
    rt_.WRITETEXT(2, kDateTimeLabel, false);
    rt_.WRITETEXT(2, rt_.DATETEXT(), false);
    rt_.WRITETEXT(2, "/", false);
    rt_.WRITETEXT(2, rt_.TIMETEXT());
  });
  // No end test: reading past the last question is the error that ends the loop; its handler
  // sends the flow on at NEXTPART.
  while (rt_.going_on()) {
    QU = rt_.READFIELD(1);
    rt_.SETCOLOR(MCOL);
    rt_.PUTTEXT(QU);
    rt_.SETCOLOR(14, 1);
    // Typed text never takes the shape of the record's own date or end line, so that no reader
    // can take an answer for the start or the end of a record.
    ANSWER = rt_.PROMPTINPUT(" ", looks_like_record_line);
    rt_.WRITETEXT(2, ANSWER);
    rt_.SETCOLOR(MCOL, 0);
  }
}

void Door::ENDOFFILE() {
  rt_.WRITETEXT(2, kRecordEndLine);
  rt_.WRITETEXT(2, kRecordClosingLine);
  rt_.CLOSEALL();
  rt_.resume(Label::NEXTPART);
}

}  // namespace vornak
