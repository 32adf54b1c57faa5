#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reading a text file for a text box. No widget here: the box gets the result in one step.

enum class TTextEncoding
{
    CodePage950,
    Utf8
};

// A text as a text box holds it: bytes with CR LF line breaks and no NUL, and the encoding its
// display decodes them with.
struct TBoxText
{
    std::string Bytes;
    TTextEncoding Encoding = TTextEncoding::CodePage950;
};

// The text a box takes from a file's bytes: the bytes up to the first NUL, with their line
// breaks normalised. Bytes that are valid UTF-8 and not plain ASCII come from a UTF-8 system:
// they are UTF-8 text, without a leading byte-order mark, and no byte is a lead byte. Throws
// EMemoCapacityError when the text would be longer than Capacity, before building it.
TBoxText BoxTextFromBytes(std::string_view Bytes, std::size_t Capacity);
// As BoxTextFromBytes, in the bytes' own buffer, which the text takes over: never a second
// copy. Spare capacity lets the line breaks grow in place.
TBoxText BoxTextInPlace(std::string &&Bytes, std::size_t Capacity);

// Reads Fd from where it stands to its end or to its first NUL byte, whichever comes first; the
// bytes after a NUL are never needed. SizeHint only sizes the buffer past a first small read: a
// file may report 0 and hold more, or grow while it is read. Throws EMemoCapacityError once more
// than Limit bytes precede the NUL, having read no more than Limit + 1 of them, and
// std::system_error when a read fails.
std::string ReadUpToNul(int Fd, std::size_t Limit, std::size_t SizeHint);

// Loads a regular file for a box that takes at most Capacity bytes. While the file is read, other
// programs may read it but none may open it for writing; a file already open for writing is
// refused. Throws EFOpenError (missing, not a regular file, no access, open for writing, a read
// that fails) or EMemoCapacityError; the file is closed either way.
TBoxText ReadTextFile(const std::string &FileName, std::size_t Capacity);
