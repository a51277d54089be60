// The reply's tree is built from nlohmann's SAX events by a builder of its own: nlohmann's own
// builder looks up every key of an ordered object among the keys before it, which makes an object
// of many long keys cost time in the square of its size. Here each object keeps a search tree of
// its keys beside it, the work done so far is counted in events and bytes, and the clock is read
// whenever that count has grown by a fixed amount, so that a reply of any shape is parsed in time
// about proportional to its length and stopped soon after the deadline. A large array grows by
// moving every value it holds at once, which cannot be cut short: such a growth is timed, and
// one that the growth before it says would end past the deadline is not begun.
#include "reply_parser.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mcp_call {
namespace {

using json = nlohmann::ordered_json;
// The members of an ordered object as the vector they are kept in, to append to it directly.
using Members = std::vector<std::pair<const std::string, json>>;

// The clock is read each time this much work (an event, or a byte of a string) has been done:
// often enough that a long reply stops soon after its deadline, rarely enough to cost nothing
// beside the parse.
constexpr std::size_t kWorkPerClockRead = 64 * 1024;

// The growths of arrays of this many values and more are timed. Smaller ones take no longer
// than the work between two clock reads.
constexpr std::size_t kLeastTimedGrowth = 64 * 1024;

class TreeBuilder : public nlohmann::json_sax<json> {
 public:
  TreeBuilder(json& root, Clock::time_point deadline) : root_(root), deadline_(deadline) {}

  bool null() override { return value(json(nullptr)); }
  bool boolean(bool b) override { return value(json(b)); }
  bool number_integer(number_integer_t n) override { return value(json(n)); }
  bool number_unsigned(number_unsigned_t n) override { return value(json(n)); }
  bool number_float(number_float_t n, const string_t&) override { return value(json(n)); }
  bool string(string_t& text) override {
    work_ += text.size();
    return value(json(std::move(text)));
  }
  bool binary(binary_t&) override { return false; }  // not in JSON text

  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& name) override {
    work_ += name.size();
    key_ = std::move(name);
    return on_time();
  }
  bool end_object() override {
    open_.pop_back();
    return on_time();
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override {
    open_.pop_back();
    return on_time();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  bool timed_out() const { return timed_out_; }
  bool too_deep() const { return too_deep_; }

 private:
  // An open container, and for an object the indices of its members ordered by key, to find a
  // key given twice (the later value wins, as in JSON.parse) without a pass over the others.
  struct Open {
    json* container;
    std::set<std::size_t, std::function<bool(std::size_t, std::size_t)>> keys;
  };

  bool on_time() {
    if (++work_ < next_clock_read_) return true;
    next_clock_read_ = work_ + kWorkPerClockRead;
    if (Clock::now() < deadline_) return true;
    timed_out_ = true;
    return false;
  }

  // Makes room in `elements` for one more, within the deadline. A full array of
  // kLeastTimedGrowth values or more doubles its room under the clock, at no more than the
  // slowest pace per value seen in such a growth so far; when that pace says the growth would
  // end past the deadline, the parse waits for the deadline instead, which it could not have
  // ended before, and stops.
  bool room_for_one_more(json::array_t& elements) {
    const std::size_t size = elements.size();
    if (size < elements.capacity() || size < kLeastTimedGrowth) return true;
    const Clock::time_point start = Clock::now();
    const std::chrono::duration<double> expected(seconds_per_value_moved_ *
                                                 static_cast<double>(size));
    if (start + std::chrono::duration_cast<Clock::duration>(expected) >= deadline_) {
      std::this_thread::sleep_until(deadline_);
      timed_out_ = true;
      return false;
    }
    elements.reserve(2 * size);
    const std::chrono::duration<double> took = Clock::now() - start;
    seconds_per_value_moved_ =
        std::max(seconds_per_value_moved_, took.count() / static_cast<double>(size));
    return true;
  }

  // Doubles the room of a full object. A member's key is const, which makes the vector copy
  // its members when it grows by itself, every value with all it holds; here each key is
  // copied and each value moved.
  static void grow(Members& members) {
    Members grown;
    grown.reserve(std::max<std::size_t>(4, 2 * members.size()));
    for (auto& [name, value] : members) grown.emplace_back(name, std::move(value));
    members.swap(grown);
  }

  // Puts `v` where the parse stands: the root, the next element of an array, or the member of
  // an object under the key just read. Returns where it was put, or nullptr when the deadline
  // came first.
  json* place(json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Open& top = open_.back();
    if (top.container->is_array()) {
      auto& elements = top.container->get_ref<json::array_t&>();
      if (!room_for_one_more(elements)) return nullptr;
      elements.push_back(std::move(v));
      return &elements.back();
    }
    auto& members = static_cast<Members&>(top.container->get_ref<json::object_t&>());
    if (const auto found = top.keys.find(kPendingKey); found != top.keys.end()) {
      members[*found].second = std::move(v);
      return &members[*found].second;
    }
    if (members.size() == members.capacity()) grow(members);
    members.emplace_back(std::move(key_), std::move(v));
    top.keys.insert(members.size() - 1);
    return &members.back().second;
  }

  bool value(json v) { return place(std::move(v)) != nullptr && on_time(); }

  bool open(json container) {
    // The line's outermost value counts as one level.
    if (open_.size() + 1 > static_cast<std::size_t>(kMostReplyDepth)) {
      too_deep_ = true;
      return false;
    }
    json* placed = place(std::move(container));
    if (placed == nullptr) return false;
    Members* members =
        placed->is_object() ? &static_cast<Members&>(placed->get_ref<json::object_t&>()) : nullptr;
    // Indices compare by the keys they stand for; kPendingKey stands for the key just read.
    auto less = [this, members](std::size_t a, std::size_t b) {
      const std::string& left = a == kPendingKey ? key_ : (*members)[a].first;
      const std::string& right = b == kPendingKey ? key_ : (*members)[b].first;
      return left < right;
    };
    open_.push_back({placed, decltype(Open::keys)(less)});
    return on_time();
  }

  static constexpr std::size_t kPendingKey = static_cast<std::size_t>(-1);

  json& root_;
  const Clock::time_point deadline_;
  std::vector<Open> open_;
  std::string key_;
  std::size_t work_ = 0;
  std::size_t next_clock_read_ = kWorkPerClockRead;
  double seconds_per_value_moved_ = 0;
  bool timed_out_ = false;
  bool too_deep_ = false;
};

}  // namespace

json& tree_left_to_the_exit() {
  // Held from a static pointer, which no destructor clears at the exit, so that leak checkers
  // count them as reachable; never deleted.
  static auto* const trees = new std::vector<json*>;
  trees->push_back(new json);
  return *trees->back();
}

ParseOutcome parse_reply(std::string_view line, Clock::time_point deadline, json& reply) {
  reply = nullptr;
  TreeBuilder builder(reply, deadline);
  const bool parsed = json::sax_parse(line, &builder);
  // The clock is read every so much work, so a parse may end after its deadline without having
  // seen it.
  if (builder.timed_out() || (parsed && Clock::now() >= deadline)) {
    tree_left_to_the_exit() = std::move(reply);
    reply = nullptr;
    return ParseOutcome::kTimedOut;
  }
  if (builder.too_deep()) return ParseOutcome::kTooDeep;
  return parsed ? ParseOutcome::kParsed : ParseOutcome::kNotJson;
}

}  // namespace mcp_call
