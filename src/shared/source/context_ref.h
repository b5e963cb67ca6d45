#pragma once

namespace QUARN {

class COCLContext;

// A child's internal reference on its context. Make it the child's first member, so that it is the last to go.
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
