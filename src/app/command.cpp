#include "app/command.hpp"

#include <utility>

namespace velmora::app {
namespace {

// What gathers the keepings of the body running on this thread; none outside a body.
thread_local KeptUntilReplied* gathering = nullptr;

} // namespace

KeptUntilReplied::KeptUntilReplied() : m_outer(std::exchange(gathering, this)) { }

KeptUntilReplied::~KeptUntilReplied() { gathering = m_outer; }

void keep_until_replied(std::shared_ptr<void> held)
{
    if (gathering != nullptr)
        gathering->m_kept.push_back(std::move(held));
}

} // namespace velmora::app
