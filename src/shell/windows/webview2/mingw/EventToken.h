// WebView2.h includes "EventToken.h"; MinGW-w64 ships the same declarations as eventtoken.h.
// Can go once MinGW-w64 carries the mixed-case name.
#pragma once
#include <eventtoken.h>
