/*
 * Measures a terminated text and replaces the value's own text with it, ending any reference to
 * text held elsewhere.
 */
#include "fscommon/filter/exprvalue.h"

#include "fscanner/fsrecords.h"

namespace fscommon {

void ExprValue::setString(const char16_t* text) {
    referred_ = nullptr;
    string_.assign(text, text == nullptr ? 0 : fsrecords::textLength(text));
}

}  // namespace fscommon
