// kestro-agent: the remote agent a workstation runs so that the Kestro console can watch its
// screen, and the station list (--scan).
#include "agent/options.hpp"
#include "agent/scan.hpp"
#include "agent/serve.hpp"

int main(int argc, char** argv) {
    agent::options o;
    if (const auto code = agent::parse_options(argc, argv, o)) return *code;
    if (o.new_station_key_file) return agent::write_station_key(*o.new_station_key_file);
    return o.source == agent::source_kind::scan ? agent::run_scan(o) : agent::run_agent(o);
}
