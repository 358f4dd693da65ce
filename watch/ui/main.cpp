// kestro-watch: the live overview of many stations.
#include <cstdio>


#include <memory>

#include "auth/identity.hpp"
#include "auth/key_lists.hpp"
#include "watch/ui/app.hpp"
#include "watch/menu_tree/menu_text.hpp"
#include "watch/menu_tree/menu_walk.hpp"
#include "watch/ui/new_identity.hpp"
#include "watch/ui/options.hpp"
#include "watch/ui/send_command.hpp"
#include "station/scan.hpp"
#include "pc/host.hpp"
#include "watch/stations/identity_setting.hpp"

namespace {

constexpr std::string_view top_menu = "kstmenu1.men";

// "127.0.0.1:34793": what a station found by the scan is called.
std::string scanned_name(const ipx::node_address& node) {
    return std::to_string(node[0]) + "." + std::to_string(node[1]) + "." + std::to_string(node[2]) + "." +
           std::to_string(node[3]) + ":" + std::to_string(node[4] << 8 | node[5]);
}

std::vector<watch::menu_station> scanned_stations(station::ipx_client& client, bool through_server,
                                                  const station::scan_targets& targets) {
    const auto idle = [](std::chrono::steady_clock::duration d) {
        pc::serve_events(std::chrono::duration_cast<pc::duration>(d));
    };
    std::vector<watch::menu_station> stations;
    for (const station::scan_answer& a : station::scan(client, through_server, targets, idle))
        stations.push_back({scanned_name(a.from.node), "scan", a.from, {}, {}});
    return stations;
}

}  // namespace

int main(int argc, char** argv) {
    watch::options o;
    if (auto code = watch::parse_options(argc, argv, o)) return *code;
    if (o.new_identity) return watch::make_new_identity();
    if (o.send) return watch::run_send(o);

    std::string error;
    // First of all, this console's identity: named, or the default file when it exists. A named
    // one that cannot be used stops the start (exit code 2).
    watch::console_identity identity;
    if (!watch::identity_for_watch(o.identity_file, identity, error)) {
        std::fprintf(stderr, "kestro-watch: %s\n", watch::printable(error).c_str());
        return 2;
    }
    const auto settings = ipx::settings_from_environment(error);
    if (!settings) {
        std::fprintf(stderr, "kestro-watch: %s\n", watch::printable(error).c_str());
        return 1;
    }
    auto socket = station::ipx_client::open(*settings, station::console_socket, error, station::console_sizes);
    if (!socket) {
        std::fprintf(stderr, "kestro-watch: %s\n", watch::printable(error).c_str());
        return 1;
    }

    watch::app_settings app;
    app.state_file = watch::default_state_file();
    if (!app.state_file.empty()) {
        std::string problem;
        app.remembered = watch::read_choices(app.state_file, problem);
        if (!problem.empty()) std::fprintf(stderr, "kestro-watch: %s\n", watch::printable(problem).c_str());
    }
    const watch::choices start = watch::starting_choices(o, app.remembered);
    app.save_dir = o.save_dir;
    app.thumbnails = *start.thumbnails;
    app.theme = o.theme;
    app.order.by = *start.sort;
    app.order.descending = *start.reverse;
    app.order.state = *start.state;
    app.zoom = *start.zoom;
    app.bell = o.bell;
    if (o.log) {
        app.log = watch::state_log::open(*o.log, error);
        if (!app.log) {
            std::fprintf(stderr, "kestro-watch: %s\n", watch::printable(error).c_str());
            return 2;
        }
    }
    app.identity = identity.keys;
    app.known = identity.known;
    app.polling.interval = std::chrono::duration_cast<watch::clock::duration>(std::chrono::duration<double>(o.interval_s));
    app.polling.status_wait = std::min(app.polling.status_wait, app.polling.interval);
    if (o.scan) {
        app.stations = scanned_stations(*socket, settings->server_host.has_value(), o.scan_targets);
    } else {
        if (o.menus.empty()) o.menus.emplace_back(top_menu);
        watch::menu_tree tree = watch::walk_menus(o.menus);
        // A menu file names the missing files: nothing of a name may act on the terminal.
        for (const std::string& p : tree.problems) std::fprintf(stderr, "kestro-watch: %s\n", watch::printable(p).c_str());
        if (!tree.problems.empty()) {
            app.start_message = watch::printable(tree.problems.front());
            if (tree.problems.size() > 1) app.start_message += " (and " + std::to_string(tree.problems.size() - 1) + " more)";
        }
        if (tree.menus_read == 0) return 1;
        app.stations = std::move(tree.stations);
    }
    if (app.stations.empty()) {
        std::fputs(o.scan ? "kestro-watch: no station answered the scan\n" : "kestro-watch: the menus name no workstation\n",
                   stderr);
        return 1;
    }
    auto screen = watch::terminal::open(o.mouse, error);
    if (!screen) {
        std::fprintf(stderr, "kestro-watch: %s\n", watch::printable(error).c_str());
        return 1;
    }
    return watch::run_app(*socket, *screen, std::move(app));
}
