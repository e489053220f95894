// The lines of a record in the answer log NEWUSER.DAT that are the door's own, not answers: the
// header ("Username NAME", then "Date/Time MM-DD-YYYY/HH:MM:SS") and the footer (the end line,
// then 40 hyphens). The door and every reader of the log go by the same shapes.
#pragma once

#include <string_view>

namespace vornak {

inline constexpr std::string_view kUsernameLabel = "Username ";
inline constexpr std::string_view kDateTimeLabel = "Date/Time ";
inline constexpr std::string_view kRecordEndLine = "        <> End Of User Info <>";
inline constexpr std::string_view kRecordClosingLine = "----------------------------------------";

// Exactly the date line's shape: "Date/Time " and a stamp, "Date/Time 06-14-1995/21:03:44".
bool is_date_time_line(std::string_view line);
// The footer's first line, blanks around it ignored.
bool is_record_end_line(std::string_view line);
// Whether typed text as a whole line could be taken for the door's own date or end line, or
// could become a date line by one damaged byte of the log: it holds the date line's shape, is
// one byte from it, or is it without its last digit (which the CR after it could become). An
// answer the door refuses, so that a header and a footer are only ever its own.
bool looks_like_record_line(std::string_view text);

}  // namespace vornak
