#pragma once

namespace QUARN {

class COCLContext;

// A child's internal reference on its context, or the hold of a call that may drop the last one. Make it the child's
// first member, so that it is the last to go. Whoever drops the last reference of a released context destroys it,
// once the thread has let go of the runtime's locks.
class CContextRef {
public:
    explicit CContextRef(COCLContext& context);
    ~CContextRef();
    CContextRef(const CContextRef&) = delete;
    CContextRef& operator=(const CContextRef&) = delete;

    COCLContext& operator*() const { return m_context; }
    COCLContext* operator->() const { return &m_context; }

private:
    COCLContext& m_context;
};

}  // namespace QUARN
