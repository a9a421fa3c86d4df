/*
 * Maps a library or system error code to a fixed English message and builds a filename-prefixed
 * error line from it. The messages live in a constant table ordered by descending code. ErrorText
 * finds an entry there by binary search and returns nullptr for any code the table does not list.
 * print_error uses that result and falls back to a numbered generic message when there is no
 * entry. No state is shared between calls beyond the read-only table.
 */
#include "mediart/fferrors.h"

#include <algorithm>
#include <iterator>

#include "mediart/ffstub.h"

namespace quenlow {

namespace {

// One table entry, pairing a negative error value with the text reported for it.
struct TErrorText {
  // The search key: each value appears once, and entries must stay in strictly descending order of
  // it.
  int Code;
  // A string literal, so the pointer ErrorText hands out stays valid for the whole run of the
  // program.
  const char* Text;
};

// Sorted by code, descending (from -1 down), so a binary search finds an entry.
// Socket codes -100xx/-110xx carry the text of the system code they stand for.
const TErrorText kErrorTexts[] = {
    {-1, "Operation not permitted"},
    {-2, "No such file or directory"},
    {-3, "No such process"},
    {-4, "Interrupted function call"},
    {-5, "I/O error"},
    {-6, "No such device or address"},
    {-7, "Argument list too long"},
    {-8, "Exec format error"},
    {-9, "Bad file number"},
    {-10, "No child processes"},
    {-11, "Resource temporarily unavailable / Try again"},
    {-12, "Not enough space / Out of memory"},
    {-13, "Permission denied"},
    {-14, "Bad address"},
    {-15, "Block device required"},
    {-16, "Device or resource busy"},
    {-17, "File exists"},
    {-18, "Cross-device link"},
    {-19, "No such device"},
    {-20, "Not a directory"},
    {-21, "Is a directory"},
    {-22, "Invalid argument / Invalid data found when processing input"},
    {-23, "Too many open files in system / File table overflow"},
    {-24, "Too many open files"},
    {-25, "Inappropriate I/O control operation / Not a typewriter"},
    {-26, "Text file busy"},
    {-27, "File too large"},
    {-28, "No space left on device"},
    {-29, "Illegal seek"},
    {-30, "Read-only file system"},
    {-31, "Too many links"},
    {-32, "Broken pipe"},
    {-33, "Math argument out of domain of func"},
    {-34, "Math result not representable"},
    {-35, "Resource deadlock would occur"},
    {-36, "File name too long"},
    {-37, "No record locks available"},
    {-38, "Function not implemented"},
    {-39, "Directory not empty"},
    {-40, "Too many symbolic links encountered"},
    {-43, "Identifier removed"},
    {-44, "Channel number out of range"},
    {-45, "Level 2 not synchronized"},
    {-46, "Level 3 halted"},
    {-47, "Level 3 reset"},
    {-48, "Link number out of range"},
    {-49, "Protocol driver not attached"},
    {-50, "No CSI structure available"},
    {-51, "Level 2 halted"},
    {-52, "Invalid exchange"},
    {-53, "Invalid request descriptor"},
    {-54, "Exchange full"},
    {-55, "No anode"},
    {-56, "Invalid request code"},
    {-57, "Invalid slot"},
    {-59, "Bad font file format"},
    {-60, "Device not a stream"},
    {-61, "No data available"},
    {-62, "Timer expired"},
    {-63, "Out of streams resources"},
    {-64, "Machine is not on the network"},
    {-65, "Package not installed"},
    {-66, "Object is remote"},
    {-67, "Link has been severed"},
    {-68, "Advertise error"},
    {-69, "Srmount error"},
    {-70, "Communication error on send"},
    {-71, "Protocol error"},
    {-72, "Multihop attempted"},
    {-73, "RFS specific error"},
    {-74, "Not a data message"},
    {-75, "Value too large for defined data type"},
    {-76, "Name not unique on network"},
    {-77, "File descriptor in bad state"},
    {-78, "Remote address changed"},
    {-79, "Can not access a needed shared library"},
    {-80, "Accessing a corrupted shared library"},
    {-81, ".lib section in a.out corrupted"},
    {-82, "Attempting to link in too many shared libraries"},
    {-83, "Cannot exec a shared library directly"},
    {-84, "Illegal byte sequence"},
    {-85, "Interrupted system call should be restarted"},
    {-86, "Streams pipe error"},
    {-87, "Too many users"},
    {-88, "Socket operation on non-socket"},
    {-89, "Destination address required"},
    {-90, "Message too long"},
    {-91, "Protocol wrong type for socket"},
    {-92, "Protocol not available"},
    {-93, "Protocol not supported"},
    {-94, "Socket type not supported"},
    {-95, "Operation not supported on transport endpoint"},
    {-96, "Protocol family not supported"},
    {-97, "Address family not supported by protocol"},
    {-98, "Address already in use"},
    {-99, "Cannot assign requested address"},
    {-100, "Network is down"},
    {-101, "Network is unreachable"},
    {-102, "Network dropped connection because of reset"},
    {-103, "Software caused connection abort"},
    {-104, "Connection reset by peer"},
    {-105, "No buffer space available"},
    {-106, "Transport endpoint is already connected"},
    {-107, "Transport endpoint is not connected"},
    {-108, "Cannot send after transport endpoint shutdown"},
    {-109, "Too many references: cannot splice"},
    {-110, "Connection timed out"},
    {-111, "Connection refused"},
    {-112, "Host is down"},
    {-113, "No route to host"},
    {-114, "Operation already in progress"},
    {-115, "Operation now in progress"},
    {-116, "Stale NFS file handle"},
    {-117, "Structure needs cleaning"},
    {-118, "Not a XENIX named type file"},
    {-119, "No XENIX semaphores available"},
    {-120, "Is a named type file"},
    {-121, "Remote I/O error"},
    {-122, "Quota exceeded"},
    {-123, "No medium found"},
    {-124, "Wrong medium type"},
    {-125, "Operation Canceled"},
    {-126, "Required key not available"},
    {-127, "Key has expired"},
    {-128, "Key has been revoked"},
    {-129, "Key was rejected by service"},
    {-130, "Owner died"},
    {-131, "State not recoverable"},
    {-10004, "Interrupted function call"},  // as -4
    {-10009, "Bad file number"},  // as -9
    {-10013, "Permission denied"},  // as -13
    {-10014, "Bad address"},  // as -14
    {-10022, "Invalid argument / Invalid data found when processing input"},  // as -22
    {-10024, "Too many open files"},  // as -24
    {-10035, "WSAEWOULDBLOCK"},
    {-10036, "Operation now in progress"},  // as -115
    {-10037, "Operation already in progress"},  // as -114
    {-10038, "Socket operation on non-socket"},  // as -88
    {-10039, "Destination address required"},  // as -89
    {-10040, "Message too long"},  // as -90
    {-10041, "Protocol wrong type for socket"},  // as -91
    {-10042, "Protocol not available"},  // as -92
    {-10043, "Protocol not supported"},  // as -93
    {-10044, "Socket type not supported"},  // as -94
    {-10045, "Operation not supported on transport endpoint"},  // as -95
    {-10046, "Protocol family not supported"},  // as -96
    {-10047, "Address family not supported by protocol"},  // as -97
    {-10048, "Address already in use"},  // as -98
    {-10049, "Cannot assign requested address"},  // as -99
    {-10050, "Network is down"},  // as -100
    {-10051, "Network is unreachable"},  // as -101
    {-10052, "Network dropped connection because of reset"},  // as -102
    {-10053, "Software caused connection abort"},  // as -103
    {-10054, "Connection reset by peer"},  // as -104
    {-10055, "No buffer space available"},  // as -105
    {-10056, "Transport endpoint is already connected"},  // as -106
    {-10057, "Transport endpoint is not connected"},  // as -107
    {-10058, "Cannot send after transport endpoint shutdown"},  // as -108
    {-10059, "Too many references: cannot splice"},  // as -109
    {-10060, "Connection timed out"},  // as -110
    {-10061, "Connection refused"},  // as -111
    {-10062, "Too many symbolic links encountered"},  // as -40
    {-10063, "File name too long"},  // as -36
    {-10064, "Host is down"},  // as -112
    {-10065, "No route to host"},  // as -113
    {-10066, "Directory not empty"},  // as -39
    {-10067, "WSAEPROCLIM"},
    {-10068, "Too many users"},  // as -87
    {-10069, "Quota exceeded"},  // as -122
    {-10070, "Stale NFS file handle"},  // as -116
    {-10071, "Object is remote"},  // as -66
    {-10091, "WSASYSNOTREADY"},
    {-10092, "WSAVERNOTSUPPORTED"},
    {-10093, "WSANOTINITIALISED"},
    {-10101, "WSAEDISCON"},
    {-10102, "WSAENOMORE"},
    {-10103, "WSAECANCELLED"},
    {-10104, "WSAEINVALIDPROCTABLE"},
    {-10105, "WSAEINVALIDPROVIDER"},
    {-10106, "WSAEPROVIDERFAILEDINIT"},
    {-10107, "WSASYSCALLFAILURE"},
    {-10108, "WSASERVICE_NOT_FOUND"},
    {-10109, "WSATYPE_NOT_FOUND"},
    {-10110, "WSA_E_NO_MORE"},
    {-10111, "WSA_E_CANCELLED"},
    {-10112, "WSAEREFUSED"},
    {-11001, "WSAHOST_NOT_FOUND"},
    {-11002, "WSATRY_AGAIN"},
    {-11003, "WSANO_RECOVERY"},
    {-11004, "WSANO_DATA"},
    {-541478725, "End of file"},  // AVERROR_EOF
    {-558323010, "Internal bug"},  // AVERROR_BUG
    {-1094995529, "Invalid data found when processing input"},  // AVERROR_INVALIDDATA
    {-1128613112, "Decoder not found"},  // AVERROR_DECODER_NOT_FOUND
    {-1129203192, "Encoder not found"},  // AVERROR_ENCODER_NOT_FOUND
    {-1163346256, "Not yet implemented in FFmpeg, patches welcome"},  // AVERROR_PATCHWELCOME
    {-1179861752, "Bitstream filter not found"},  // AVERROR_BSF_NOT_FOUND
    {-1279870712, "Filter not found"},  // AVERROR_FILTER_NOT_FOUND
    {-1296385272, "Demuxer not found"},  // AVERROR_DEMUXER_NOT_FOUND
    {-1330794744, "Protocol not found"},  // AVERROR_PROTOCOL_NOT_FOUND
    {-1381258232, "Stream not found"},  // AVERROR_STREAM_NOT_FOUND
    {-1414092869, "Immediate exit requested"},  // AVERROR_EXIT
    {-1414549496, "Option not found"},  // AVERROR_OPTION_NOT_FOUND
    {-1481985528, "Muxer not found"},  // AVERROR_MUXER_NOT_FOUND
};

}  // namespace

// Returns the table text for errnum, or nullptr when the code is not listed. This covers 0, every
// positive value and every gap such as -41, -42 or -58.
const char* ErrorText(int errnum) {
  // Taken once, because it serves both as the search limit and as the not-found test below.
  const auto* end = std::end(kErrorTexts);
  // The comparator is reversed to match the descending order, so lower_bound stops at the first
  // entry whose code is not greater than errnum. For -42 it passes -40 (greater) and stops at -43.
  // For 5 it stops at the first entry, -1. For a value below the last entry it reaches end. An
  // entry added out of order breaks this search for itself and its neighbours.
  const auto* it = std::lower_bound(std::begin(kErrorTexts), end, errnum,
                                    [](const TErrorText& e, int code) { return e.Code > code; });
  // The end check comes first so that a code below every entry is never dereferenced. The equality
  // test turns lower_bound's insertion point into an exact match, so -42 (landing on -43) and 5
  // (landing on -1) both give nullptr.
  return it != end && it->Code == errnum ? it->Text : nullptr;
}

// Builds "filename: message"; for example, "a.mp4" with -2 gives "a.mp4: No such file or
// directory". An unlisted code such as -42 gets the generic message with the number put in through
// the %d of the format string. An empty filename still gets the ": " prefix.
std::string print_error(const std::string& filename, int errnum) {
  // Looked up once; a null result selects the fallback text below.
  const char* text = ErrorText(errnum);
  // The conditional is parenthesised so that it is evaluated before the concatenation; without the
  // parentheses, the whole sum would become the condition. Wrapping text in std::string gives both
  // branches the same type.
  return filename + ": " + (text ? std::string(text) : Format("Error number %d occurred", errnum));
}

}  // namespace quenlow
