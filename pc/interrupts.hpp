// Software interrupts and far calls into resident code: how a program finds and calls a driver
// (the IPX driver answers the multiplex interrupt 2Fh and is then called at its far entry point).
#pragma once

#include <cstdint>
#include <functional>

#include "pc/memory.hpp"

namespace pc {

struct registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, es = 0, ds = 0;
    std::uint8_t al() const { return ax & 0xFF; }
    std::uint8_t ah() const { return ax >> 8; }
    void set_al(std::uint8_t v) { ax = (ax & 0xFF00) | v; }
    void set_ah(std::uint8_t v) { ax = (ax & 0x00FF) | (std::uint16_t{v} << 8); }
};

// A handler returns true when it took the call; otherwise the next one older is asked.
using interrupt_handler = std::function<bool(registers&)>;
void hook_interrupt(std::uint8_t number, interrupt_handler handler);
void interrupt(std::uint8_t number, registers& regs);  // unanswered: registers unchanged

// Resident code reachable by far call at a given far address.
void install_far_routine(far_ptr entry, std::function<void(registers&)> routine);
void remove_far_routine(far_ptr entry);
// Calls the routine at `entry`; a call to an address with no routine does nothing.
void far_call(far_ptr entry, registers& regs);

// Drops every hook and routine (tests).
void reset_interrupts();

}  // namespace pc
