// Interrupt hook chains and the far routines of resident code.
#include "pc/interrupts.hpp"

#include <map>
#include <vector>

#include "pc/pacing.hpp"

namespace pc {
namespace {
std::map<std::uint8_t, std::vector<interrupt_handler>> hooks;
std::map<std::uint32_t, std::function<void(registers&)>> far_routines;
}  // namespace

void hook_interrupt(std::uint8_t number, interrupt_handler handler) {
    hooks[number].push_back(std::move(handler));
}

void interrupt(std::uint8_t number, registers& regs) {
    pacing::call_made();
    auto found = hooks.find(number);
    if (found == hooks.end()) return;
    auto& chain = found->second;
    // The newest hook is asked first, as with a chained interrupt vector.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)(regs)) return;
    }
}

void install_far_routine(far_ptr entry, std::function<void(registers&)> routine) {
    far_routines[linear(entry)] = std::move(routine);
}

void remove_far_routine(far_ptr entry) { far_routines.erase(linear(entry)); }

void far_call(far_ptr entry, registers& regs) {
    pacing::call_made();
    auto found = far_routines.find(linear(entry));
    if (found == far_routines.end()) return;
    // Copy: the routine may remove or replace itself while it runs.
    auto routine = found->second;
    routine(regs);
}

void reset_interrupts() {
    hooks.clear();
    far_routines.clear();
}

}  // namespace pc
