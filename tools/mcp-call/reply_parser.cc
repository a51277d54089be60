// The reply's tree is built from nlohmann's SAX events by a builder of its own: nlohmann's own
// builder looks up every key of an ordered object among the keys before it, which makes an object
// of many long keys cost time in the square of its size. Here each object keeps a search tree of
// its keys beside it, the work done so far is counted in events and bytes, and the clock is read
// whenever that count has grown by a fixed amount, so that a reply of any shape is parsed in time
// about proportional to its length and stopped soon after the deadline.
#include "reply_parser.h"

#include <functional>
#include <set>
#include <string>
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

  // Puts `v` where the parse stands: the root, the next element of an array, or the member of
  // an object under the key just read. Returns where it was put.
  json* place(json v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Open& top = open_.back();
    if (top.container->is_array()) {
      auto& elements = top.container->get_ref<json::array_t&>();
      elements.push_back(std::move(v));
      return &elements.back();
    }
    auto& members = static_cast<Members&>(top.container->get_ref<json::object_t&>());
    if (const auto found = top.keys.find(kPendingKey); found != top.keys.end()) {
      members[*found].second = std::move(v);
      return &members[*found].second;
    }
    members.emplace_back(std::move(key_), std::move(v));
    top.keys.insert(members.size() - 1);
    return &members.back().second;
  }

  bool value(json v) {
    place(std::move(v));
    return on_time();
  }

  bool open(json container) {
    // The line's outermost value counts as one level.
    if (open_.size() + 1 > static_cast<std::size_t>(kMostReplyDepth)) {
      too_deep_ = true;
      return false;
    }
    json* placed = place(std::move(container));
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
  // seen it (one growth of a large array moves every value it holds at once).
  if (builder.timed_out() || (parsed && Clock::now() >= deadline)) {
    tree_left_to_the_exit() = std::move(reply);
    reply = nullptr;
    return ParseOutcome::kTimedOut;
  }
  if (builder.too_deep()) return ParseOutcome::kTooDeep;
  return parsed ? ParseOutcome::kParsed : ParseOutcome::kNotJson;
}

}  // namespace mcp_call
