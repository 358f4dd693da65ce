// Making a driver resident: the INT 2Fh installation check and the far entry point, and loading
// the station the settings describe.
#include <cstdio>
#include <utility>

#include "ipx/driver.hpp"
#include "ipx/udp_transport.hpp"
#include "pc/interrupts.hpp"

namespace ipx {
namespace {

constexpr std::uint8_t multiplex_interrupt = 0x2F;
constexpr std::uint16_t ipx_installation_check = 0x7A00;

// The resident driver lives until it is unloaded or the process ends; at the end the kernel
// closes its socket (tearing it down during static destruction would race the host's tables).
driver* resident_driver = nullptr;
// Hooks cannot be removed one by one, so each load's hook answers only while it is current.
unsigned generation = 0;

}  // namespace

driver& load_resident(std::unique_ptr<driver> d) {
    unload_resident();
    resident_driver = d.release();
    const unsigned mine = ++generation;
    pc::hook_interrupt(multiplex_interrupt, [mine](pc::registers& r) {
        if (mine != generation || !resident_driver || r.ax != ipx_installation_check) return false;
        r.set_al(0xFF);
        r.es = entry_point.segment;
        r.di = entry_point.offset;
        return true;
    });
    pc::install_far_routine(entry_point, [](pc::registers& r) {
        if (resident_driver) resident_driver->dispatch(r);
    });
    return *resident_driver;
}

driver* resident() { return resident_driver; }

void unload_resident() {
    if (!resident_driver) return;
    pc::remove_far_routine(entry_point);
    std::unique_ptr<driver> gone(std::exchange(resident_driver, nullptr));
    ++generation;
}

bool load_resident(const settings& s, std::string& error) {
    error.clear();
    if (s.driver == settings::kind::none) return false;
    std::unique_ptr<transport> link = open_udp(s, error);
    if (!link) return false;
    load_resident(std::make_unique<driver>(std::move(link), s.network));
    return true;
}

bool load_resident_from_environment() {
    std::string error;
    const std::optional<settings> s = settings_from_environment(error);
    const bool loaded = s && load_resident(*s, error);
    if (!loaded && !error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
    return loaded;
}

}  // namespace ipx
