#pragma once

#include <utility>

namespace QUARN {

// Runs a roll-back at the end of the scope, on every path, unless it was dismissed.
template <typename Action>
class [[nodiscard]] ScopeGuard {
public:
    explicit ScopeGuard(Action action) : m_action(std::move(action)) {}
    ~ScopeGuard() {
        if (m_armed) m_action();
    }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

    void Dismiss() { m_armed = false; }

private:
    Action m_action;
    bool m_armed = true;
};

}  // namespace QUARN
