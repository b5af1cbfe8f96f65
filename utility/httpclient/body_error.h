// The failure of an exchange whose answer began but whose body could not be read.
#pragma once

#include "utility/httpclient/httpclient.h"

namespace httpclient {

// The peer answered (its status line and headers arrived) but its body could not be read in
// full: cut short of its Content-Length, a broken chunk, the time-out while it was coming.
// httpclient::Do throws it in place of a plain Error.
class BodyError : public Error {
public:
    using Error::Error;
};

}  // namespace httpclient
