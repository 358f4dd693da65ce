// The --vcsa source: a Linux virtual console read through its /dev/vcsaN device, whose contents
// are a 4-byte header (lines, columns, cursor column, cursor row) and then a character and an
// attribute byte for every cell. The agent serves it as mode 3: the top-left 80x25 cells.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "agent/cell_overlay.hpp"
#include "pc/unique_fd.hpp"

namespace agent {

// Puts a vcsa image into the mode 3 page and the cursor; cells outside it are blank.
void show_vcsa(std::span<const std::uint8_t> contents);

class vcsa_console {
    struct opened {};  // only open_vcsa makes one

public:
    vcsa_console(opened, pc::unique_fd fd) : fd_(std::move(fd)) {}
    // Opens and reads the device once. Nothing, with a one-line reason, when it cannot or when
    // `path` is not a virtual console's device (a regular file, a FIFO, another device...).
    static std::unique_ptr<vcsa_console> open(const std::string& path, std::string& error);
    // The same without asking what `path` is (tests: an image file standing in for the device).
    static std::unique_ptr<vcsa_console> open_image(const std::string& path, std::string& error);
    // Reads the device again into display memory; on a failed read the last picture stays.
    void refresh();

    // Whether cells can be written to the console (a box shown to the person at it).
    bool writable() const { return writable_; }
    // The console's cells as cell_overlay keeps a box on them: read from the device by load(),
    // written back by store() (only the rows that changed).
    class cells final : public cell_surface {
    public:
        explicit cells(vcsa_console& c) : console_(c) {}
        bool load();
        void store();
        int columns() const override { return columns_; }
        int rows() const override { return rows_; }
        cell get(int column, int row) const override;
        void put(int column, int row, cell c) override;

    private:
        vcsa_console& console_;
        int columns_ = 0, rows_ = 0;
        std::vector<std::uint8_t> contents_;
        std::vector<bool> changed_rows_;
    };

private:
    bool read_once();

    pc::unique_fd fd_;
    bool writable_ = false;
    std::array<std::uint8_t, 4 + 255 * 255 * 2> buffer_{};  // the largest console there is
};

}  // namespace agent
