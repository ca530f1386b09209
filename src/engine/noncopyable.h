// Base for objects with identity (script objects, cores, guards): copying one
// would duplicate ownership of something that must exist once.
#pragma once

namespace dunvel {

class noncopyable {
public:
    noncopyable(const noncopyable&) = delete;
    noncopyable& operator=(const noncopyable&) = delete;

protected:
    noncopyable() = default;
    ~noncopyable() = default;
};

}  // namespace dunvel
