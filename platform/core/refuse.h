// What the platform does with a request it cannot carry out exactly: one line on stderr naming the
// call and the unsupported value, so that nothing is ever drawn wrong in silence.
#pragma once

namespace plat {

void Refuse(const char* call, const char* what, long long value);
void Refuse(const char* call, const char* what, const char* name); // a value that is a name

} // namespace plat
