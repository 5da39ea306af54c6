#include "gallery/steps/memory_budget.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace mosaiko {

namespace {

constexpr std::uint64_t one_gib = std::uint64_t(1) << 30;

// MemTotal from /proc/meminfo, in bytes; nothing when it cannot be read.
std::optional<std::uint64_t> machine_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    std::uint64_t kib = 0;
    std::string unit;
    while (meminfo >> name >> kib >> unit)
        if (name == "MemTotal:") return kib * 1024;
    return std::nullopt;
}

// The limit of the control group the program runs in (cgroup v2's memory.max, v1's
// limit_in_bytes); nothing when there is none ("max", or a v1 limit past any machine's memory).
std::optional<std::uint64_t> control_group_limit() {
    for (const char* path : {"/sys/fs/cgroup/memory.max", "/sys/fs/cgroup/memory/memory.limit_in_bytes"}) {
        std::ifstream file(path);
        std::string word;
        if (!(file >> word)) continue;
        if (word == "max") return std::nullopt;
        std::uint64_t bytes = 0;
        std::istringstream number(word);
        if (number >> bytes && bytes < (std::uint64_t(1) << 60)) return bytes;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::uint64_t default_memory_budget() {
    std::uint64_t budget = one_gib;
    for (const std::optional<std::uint64_t> memory : {machine_memory(), control_group_limit()})
        if (memory && *memory / 4 > 0) budget = std::min(budget, *memory / 4);
    return budget;
}

std::string memory_amount(std::uint64_t bytes) {
    char text[32];
    if (bytes >= one_gib)
        std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(one_gib));
    else
        std::snprintf(text, sizeof text, "%llu MiB", static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20));
    return text;
}

BudgetedWork::BudgetedWork(std::size_t count, std::uint64_t budget, std::size_t most_set_aside)
    : count_(count), budget_(budget), most_set_aside_(std::max<std::size_t>(most_set_aside, 1)) {}

bool BudgetedWork::fits(std::uint64_t bytes) const {
    // A piece above the whole budget goes when nothing else is reserved: alone.
    return reserved_ == 0 || (bytes <= budget_ && reserved_ + bytes <= budget_);
}

BudgetedWork::Taken BudgetedWork::reserve(std::size_t piece, std::uint64_t bytes) {
    reserved_ += bytes;
    most_reserved_ = std::max(most_reserved_, reserved_);
    return Taken{piece, bytes};
}

std::optional<BudgetedWork::Taken> BudgetedWork::take_set_aside() {
    for (auto waiting = set_aside_.begin(); waiting != set_aside_.end(); ++waiting) {
        if (!fits(waiting->bytes)) continue;
        const SetAside chosen = *waiting;
        set_aside_.erase(waiting);
        return reserve(chosen.piece, chosen.bytes);
    }
    return std::nullopt;
}

std::optional<BudgetedWork::Taken> BudgetedWork::take(const Peak& peak, const std::function<void()>& before_waiting) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        if (std::optional<Taken> taken = take_set_aside()) return taken;
        if (next_ < count_ && set_aside_.size() < most_set_aside_) {
            const std::size_t piece = next_++;
            hold.unlock();
            const std::optional<std::uint64_t> bytes = peak(piece);  // reads headers: not under the lock
            hold.lock();
            if (!bytes) return std::nullopt;
            if (fits(*bytes)) return reserve(piece, *bytes);
            // Set aside, in the pieces' order, for the next caller that finds room for it.
            set_aside_.push_back({piece, *bytes});
            std::sort(set_aside_.begin(), set_aside_.end(),
                      [](const SetAside& a, const SetAside& b) { return a.piece < b.piece; });
            held_back_ = true;
            continue;
        }
        // As many calls as pieces: every piece left is set aside (or as many as may be), none
        // fits, so some piece is reserved, and its caller's give_back wakes this one.
        held_back_ = true;
        if (before_waiting) {
            hold.unlock();
            before_waiting();
            hold.lock();
            if (std::optional<Taken> taken = take_set_aside()) return taken;
        }
        given_back_.wait(hold);
    }
}

void BudgetedWork::give_back(const Taken& taken) {
    {
        const std::lock_guard<std::mutex> hold(lock_);
        reserved_ -= taken.bytes;
    }
    given_back_.notify_all();
}

std::uint64_t BudgetedWork::most_reserved() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return most_reserved_;
}

bool BudgetedWork::pressed() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return !set_aside_.empty();
}

bool BudgetedWork::held_back() const {
    const std::lock_guard<std::mutex> hold(lock_);
    return held_back_;
}

}  // namespace mosaiko
