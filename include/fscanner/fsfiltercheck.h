#pragma once
// A filter checked before it is used. A query parses its filter only when it
// looks at the first file, and a filter that does not parse then lets no
// file through: the query reports nothing and returns 0, exactly as for a
// filter that parses and matches nothing, and says why only in its trace.
// fsCheckFilter parses the text as a query would and says whether it parses,
// and when not, where the parser stopped and with which message, so that a
// host can refuse the filter and point at the place (fscan prints the filter
// with a caret under it).
//
// A plain C function beside FsProvider's interface, exported undecorated as
// createProvider is (cdecl on 32-bit Windows); a host that looks it up at run
// time (GetProcAddress, dlsym) and finds none has a library that predates
// it. It needs no provider, may be called at any time from any thread, and
// changes nothing: no query, no setting. The parser's own message is traced
// as a query's parse would trace it. docs/EXTENSIONS.md says more.
#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#include "fscanner/fsexport.h"

#ifdef __cplusplus
extern "C" {
#endif

// fsCheckFilter's result and FsFilterCheck::verdict.
enum { kFsFilterParses = 0, kFsFilterDoesNotParse = 1 };

// Why a filter does not parse (FsFilterCheck::message), each with the
// parser's message as its trace gives it.
enum {
    kFsFilterMessageNone = 0,                  // it parses
    kFsFilterMessageNoText = 1,                // a null text (no message is traced)
    kFsFilterMessageExpectedOperator = 2,      // "SyntaxAnalyzer::parse - expected operator.": more text after a
                                               // whole expression, such as "1 2" or a trailing space
    kFsFilterMessageOrOperands = 3,            // "... bExpression operands of different types or not NUMERIC" (||)
    kFsFilterMessageAndOperands = 4,           // "... bTerm operands of different types or not NUMERIC" (&&)
    kFsFilterMessageRelationOperands = 5,      // "... relation operands of different types!" (== < ...)
    kFsFilterMessageExpressionOperands = 6,    // "... expression operands of different types or not NUMERIC" (+ - |)
    kFsFilterMessageNotOnStrings = 7,          // "... operator '-' not permitted on string type" (- |)
    kFsFilterMessageTermOperands = 8,          // "... term operands of different types or not NUMERIC" (* / &)
    kFsFilterMessageUnaryOperand = 9,          // "... factor operand is not NUMERIC" (unary + - !)
    kFsFilterMessageVariableNotFound = 10,     // "... variable specified not found!": no such column, or a bare name
    kFsFilterMessageUnknownColumnType = 11,    // "... typeXXX unknown!": a column a filter cannot read
    kFsFilterMessageExpectedSign = 12,         // "... expected '+' or '-'!": an operator where a value is due
    kFsFilterMessageExpectedNot = 13,          // "... expected '!'": a logical operator where a value is due
    kFsFilterMessageExpectedClose = 14,        // "... expected ')'"
    kFsFilterMessageNumberOutOfRange = 15,     // "... number out of range!": above 9223372036854775807
    kFsFilterMessageUnexpectedSequence = 16,   // "... unexpected sequence!": no value where one is due (the empty
                                               // text, the end of the text, a comparison operator, a character
                                               // the language has no use for)
    kFsFilterMessageNestedTooDeeply = 17,      // "... expression nested too deeply": parentheses and unary
                                               // operators more than 256 deep
    kFsFilterMessageColumnTextTooLong = 18,    // "... string space not available"
    kFsFilterMessageConcatenationTooLong = 19  // "... string space not available for concatenation"
};

// FsFilterCheck::offset where the parser names no place (a null text).
static const uint32_t kFsFilterNoOffset = 0xFFFFFFFFu;

// What fsCheckFilter says of a filter: 144 bytes, on 64-bit and 32-bit alike.
// The caller sets `size` to sizeof(FsFilterCheck); a later library that says
// more fills only what the caller's size holds.
typedef struct FsFilterCheck {
    uint32_t size;     // set by the caller
    int32_t verdict;   // kFsFilterParses or kFsFilterDoesNotParse
    uint32_t message;  // kFsFilterMessage*: kFsFilterMessageNone when it parses
    // Where the parser stopped, in UTF-16 code units from the start of the
    // text: when it does not parse, at the first character it could not use
    // there (the token that does not fit, the operator whose operands do not,
    // the end of the text where it ends too soon); when it parses, the text's
    // length; kFsFilterNoOffset when no place is known.
    uint32_t offset;
    // The parser's message, ASCII, as its trace gives it but without the line
    // break ("SyntaxAnalyzer::factor - unexpected sequence!"); empty when it
    // parses or no message is traced.
    char messageText[128];
} FsFilterCheck;

// Parses `filter` as a query parses its filter (with every column as for a
// file whose texts are empty and whose numbers are 0) and fills `check`.
// Returns its verdict (kFsFilterParses or kFsFilterDoesNotParse), or -1,
// filling nothing, when `check` is null or its size too small, or, on
// Windows, when memory ran out (on Linux std::bad_alloc reaches the caller
// then).
FSCANNER_API int fsCheckFilter(const char16_t* filter, FsFilterCheck* check);

// Its type, for hosts that look it up at run time.
typedef int (*FsCheckFilterFunction)(const char16_t* filter, FsFilterCheck* check);

#ifdef __cplusplus
}
#endif
