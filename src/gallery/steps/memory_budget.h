#pragma once

// One budget of memory for a whole job, whatever the number of workers: before a group of
// entries is decoded, what it will hold at its peak is reserved, and given back once its pictures
// are let go. Pieces of work are handed out in order, each when it fits beside what is reserved;
// one that does not fit yet is set aside and the next is looked at, so that small pictures go on
// while a large one waits, and the pieces set aside go first as soon as they fit. A piece larger
// than the whole budget fits only when nothing else is reserved: it runs alone. A caller waits
// only when every piece left is set aside and none fits, which means some piece is running and
// will give its bytes back: no worker waits for ever.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mosaiko {

// The budget a job gets unless it is told one: 1 GiB, or a quarter of the memory the machine
// (or the control group the program runs in) has, where that is less.
std::uint64_t default_memory_budget();

// The budget of `memory_limit` bytes, or the default one for 0.
inline std::uint64_t memory_budget_of(std::uint64_t memory_limit) {
    return memory_limit != 0 ? memory_limit : default_memory_budget();
}

// "1.0 GiB", "512 MiB": a number of bytes as the job's note says it.
std::string memory_amount(std::uint64_t bytes);

class BudgetedWork {
public:
    // `count` pieces of work, numbered 0 … count − 1, under a budget of `budget` bytes, with at
    // most `most_set_aside` pieces set aside at once (each may hold its files open meanwhile):
    // past that, a caller waits instead of looking further.
    BudgetedWork(std::size_t count, std::uint64_t budget, std::size_t most_set_aside = 64);

    // A piece handed out, and the bytes reserved for it.
    struct Taken {
        std::size_t piece;
        std::uint64_t bytes;
    };

    // What a piece will hold at its peak, asked once per piece, without the budget's lock held;
    // nothing when the asking did the piece's work itself (it needs no memory: a group known to
    // be current, or one never begun since the job was asked to stop).
    using Peak = std::function<std::optional<std::uint64_t>(std::size_t piece)>;

    // The next piece to run, its bytes reserved; nothing when `peak` did a piece's work itself.
    // Each call hands out or finishes exactly one piece: call it as many times as there are
    // pieces. May wait for give_back, after calling `before_waiting` (without the lock held).
    std::optional<Taken> take(const Peak& peak, const std::function<void()>& before_waiting = {});

    // Gives back what `taken` reserved, and lets a waiting caller look again.
    void give_back(const Taken& taken);

    std::uint64_t budget() const { return budget_; }
    // The most bytes that were reserved at once.
    std::uint64_t most_reserved() const;
    // Whether any piece was set aside or any caller waited for the budget.
    bool held_back() const;
    // Whether a piece is set aside now, waiting for room: memory kept beside the reservations is
    // then better given back.
    bool pressed() const;

private:
    struct SetAside {
        std::size_t piece;
        std::uint64_t bytes;
    };
    bool fits(std::uint64_t bytes) const;                   // with the lock held
    std::optional<Taken> take_set_aside();                  // with the lock held: the first piece set aside that fits
    Taken reserve(std::size_t piece, std::uint64_t bytes);  // with the lock held

    const std::size_t count_;
    const std::uint64_t budget_;
    const std::size_t most_set_aside_;
    mutable std::mutex lock_;
    std::condition_variable given_back_;
    std::size_t next_ = 0;             // the first piece never looked at
    std::vector<SetAside> set_aside_;  // in the pieces' order
    std::uint64_t reserved_ = 0;
    std::uint64_t most_reserved_ = 0;
    bool held_back_ = false;
};

}  // namespace mosaiko
