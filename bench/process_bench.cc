// Whole-process benchmark: the two servers and the floor program side by side, interleaved in
// every round, on the workloads a host produces. Reports per-round times, the ratio to the floor,
// medians, each program's own processor time, and peak resident memory. --cpu N runs it all on
// processor N.
//
// usage: process_bench --floor PATH [--dynamic-floor PATH] --prose-auditor PATH --learning-pacer
// PATH
//                      [--rounds N] [--cpu N] [--quick] [--only TEXT]
// --dynamic-floor names the floor linked dynamically against the C library; cold starts are then
// compared with it, which shows what the static programs save at start-up.
// --prose-auditor-unconfined and --learning-pacer-unconfined name the servers built without the
// seccomp filter; they run beside the confined ones in every workload.
// --beside LABEL:PROSE-AUDITOR:LEARNING-PACER names two more programs of both servers (the macOS
// programs' Linux twin, or another build to compare with) that run beside the others in the
// pings and the cold starts, named "<server> LABEL".
// --only TEXT runs only the workloads whose names hold TEXT.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "frame/server_texts.h"
#include "frame/testing/process_harness.h"
#include "markdown_corpus.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::vector<std::string> argv;
};

struct Child {
  pid_t pid = -1;
  int in = -1;   // the child's standard input
  int out = -1;  // the child's standard output
};

Child spawn(const Program& program) {
  int to_child[2], from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) std::exit(2);
  Child child;
  try {
    child.pid = frame_testing::spawn_child(
        program.argv, frame_testing::ChildFd::descriptor(to_child[0]),
        frame_testing::ChildFd::descriptor(from_child[1]), frame_testing::ChildFd());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    std::exit(2);
  }
  close(to_child[0]);
  close(from_child[1]);
  child.in = to_child[1];
  child.out = from_child[0];
  return child;
}

struct Measurement {
  double seconds = 0;      // wall time of the requests
  double cpu_seconds = 0;  // the program's own processor time, user and system, over its life
  long peak_kib = 0;
};

// Closes the child's input, waits for it, and adds its processor time and peak resident memory
// in KiB to `m`.
void finish(Child& child, Measurement& m) {
  // From /proc, while it runs: the rusage of a child started by posix_spawn would also count the
  // parent's pages from before the exec.
  const long peak = frame_testing::proc_status_kib(child.pid, "VmHWM");
  close(child.in);
  char chunk[4096];
  while (read(child.out, chunk, sizeof chunk) > 0) {
  }
  close(child.out);
  int status = 0;
  rusage usage{};
  wait4(child.pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a benchmarked program failed (status %d)\n", status);
    std::exit(1);
  }
  const auto seconds_of = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  m.cpu_seconds += seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  m.peak_kib = std::max(m.peak_kib, peak);
}

void write_all(int fd, const std::string& bytes) {
  if (!frame_testing::write_all(fd, bytes)) {
    std::fprintf(stderr, "a benchmarked program stopped reading\n");
    std::exit(1);
  }
}

// Reads until `lines` line feeds have arrived; returns the last reply line.
std::string read_lines(int fd, std::size_t lines) {
  std::string tail;
  char chunk[1 << 16];
  while (lines > 0) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) {
      std::fprintf(stderr, "a benchmarked program closed its output early\n");
      std::exit(1);
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n' && --lines == 0) break;
    }
    tail.assign(chunk, static_cast<std::size_t>(n));
  }
  return tail;
}

// The length of `program`'s reply to `line`, its line feed included.
std::size_t reply_size(const Program& program, const std::string& line) {
  Child child = spawn(program);
  write_all(child.in, line);
  std::size_t size = 0;
  char chunk[4096];
  for (bool ended = false; !ended;) {
    const ssize_t n = read(child.out, chunk, sizeof chunk);
    if (n <= 0) {
      std::fprintf(stderr, "%s gave no reply\n", program.name.c_str());
      std::exit(1);
    }
    ended = std::memchr(chunk, '\n', static_cast<std::size_t>(n)) != nullptr;
    size += static_cast<std::size_t>(n);
  }
  Measurement ignored;
  finish(child, ignored);
  return size;
}

using Programs = std::vector<const Program*>;

// Pipelined: all requests written as fast as the pipe takes them while the replies are read. The
// programs run one after the other.
std::vector<Measurement> pipelined(const Programs& programs, const std::string& line,
                                   std::size_t count) {
  std::string batch;
  for (std::size_t i = 0; i < count; ++i) batch += line;
  std::vector<Measurement> measurements;
  for (const Program* program : programs) {
    Child child = spawn(*program);
    const Clock::time_point start = Clock::now();
    std::thread writer([&] { write_all(child.in, batch); });
    read_lines(child.out, count);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    Measurement m{seconds};
    finish(child, m);
    measurements.push_back(m);
  }
  return measurements;
}

// Strict round trips: each request is written only once the previous reply has arrived. The
// programs run side by side and take turns, `burst` requests at a time, the first turn going
// round: a slow spell of the machine falls on all of them alike, while each still answers a run
// of requests in a row, as a server of a busy host does.
std::vector<Measurement> round_trips(const Programs& programs, const std::string& line,
                                     std::size_t count, std::size_t burst) {
  std::vector<Child> children;
  for (const Program* program : programs) children.push_back(spawn(*program));
  std::vector<Measurement> measurements(programs.size());
  for (std::size_t done = 0, turns = 0; done < count; done += burst, ++turns) {
    const std::size_t requests = std::min(burst, count - done);
    for (std::size_t turn = 0; turn < programs.size(); ++turn) {
      const std::size_t k = (turns + turn) % programs.size();
      const Clock::time_point start = Clock::now();
      for (std::size_t i = 0; i < requests; ++i) {
        write_all(children[k].in, line);
        read_lines(children[k].out, 1);
      }
      measurements[k].seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
  }
  for (std::size_t k = 0; k < programs.size(); ++k) finish(children[k], measurements[k]);
  return measurements;
}

// Round trips in turns of `burst` requests, for the workload table.
auto round_trips_in_turns_of(std::size_t burst) {
  return [burst](const Programs& programs, const std::string& line, std::size_t count) {
    return round_trips(programs, line, count, burst);
  };
}

// Cold starts: from starting a program to its first reply, the programs taking turns.
std::vector<Measurement> cold_starts(const Programs& programs, const std::string& line,
                                     std::size_t count) {
  std::vector<Measurement> measurements(programs.size());
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t turn = 0; turn < programs.size(); ++turn) {
      const std::size_t k = (i + turn) % programs.size();
      const Clock::time_point start = Clock::now();
      Child child = spawn(*programs[k]);
      write_all(child.in, line);
      read_lines(child.out, 1);
      measurements[k].seconds += std::chrono::duration<double>(Clock::now() - start).count();
      finish(child, measurements[k]);
    }
  }
  return measurements;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Workload {
  std::string name;
  std::string line;
  std::size_t count;
  std::function<std::vector<Measurement>(const Programs&, const std::string&, std::size_t)> run;
  Programs programs;  // the first is the floor the others are compared with
  std::string unit;   // what the per-request figure is
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> paths;
  std::string beside;
  int rounds = 5;
  int cpu = -1;
  bool quick = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (arg == "--cpu" && i + 1 < argc) {
      cpu = std::atoi(argv[++i]);
    } else if (arg == "--quick") {
      quick = true;
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (arg == "--beside" && i + 1 < argc) {
      beside = argv[++i];
    } else if (arg.starts_with("--") && i + 1 < argc) {
      paths[arg.substr(2)] = argv[++i];
    }
  }
  for (const char* needed : {"floor", "prose-auditor", "learning-pacer"}) {
    if (!paths.count(needed)) {
      std::fprintf(stderr,
                   "usage: process_bench --floor PATH [--dynamic-floor PATH] --prose-auditor PATH "
                   "--learning-pacer PATH [--rounds N] [--cpu N] [--quick] [--only TEXT]\n");
      return 2;
    }
  }
  if (cpu >= 0) {
    // Everything on one processor: the programs inherit it, and a round trip then never waits
    // for a wake-up on another processor, whose cost on a shared machine swings from run to run.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
      std::fprintf(stderr, "cannot run on processor %d\n", cpu);
      return 2;
    }
  }
  const Program floor{"floor", {paths["floor"]}};
  const Program floor_pass{"floor --one-pass", {paths["floor"], "--one-pass"}};
  // The floor under the servers' own filter, and under one that allows every call: beside them
  // the servers' ratios tell their own code's cost under the filter from the kernel's.
  const Program floor_confined{"floor --confined", {paths["floor"], "--confined"}};
  const Program floor_any_filter{"floor --any-filter", {paths["floor"], "--any-filter"}};
  const Program prose{"prose-auditor", {paths["prose-auditor"]}};
  const Program pacer{"learning-pacer", {paths["learning-pacer"]}};
  const Program dynamic_floor{"dynamic floor",
                              {paths.count("dynamic-floor") ? paths["dynamic-floor"] : ""}};
  // The servers built without the seccomp filter, beside the confined ones, show its cost.
  const Program prose_unconfined{
      "prose-auditor unconfined",
      {paths.count("prose-auditor-unconfined") ? paths["prose-auditor-unconfined"] : ""}};
  const Program pacer_unconfined{
      "learning-pacer unconfined",
      {paths.count("learning-pacer-unconfined") ? paths["learning-pacer-unconfined"] : ""}};
  const bool unconfined =
      paths.count("prose-auditor-unconfined") && paths.count("learning-pacer-unconfined");
  auto with_unconfined = [&](Programs programs) {
    if (!unconfined) return programs;
    const Programs given = programs;
    for (const Program* program : given) {
      if (program == &prose) programs.push_back(&prose_unconfined);
      if (program == &pacer) programs.push_back(&pacer_unconfined);
    }
    return programs;
  };
  Programs pings = with_unconfined({&floor, &prose, &pacer});
  Programs starts = with_unconfined({&floor, &prose, &pacer});
  for (Programs* programs : {&pings, &starts}) {
    programs->push_back(&floor_any_filter);
    programs->push_back(&floor_confined);
  }
  // LABEL:PROSE-AUDITOR:LEARNING-PACER
  const std::size_t first_colon = beside.find(':');
  const std::size_t second_colon = beside.find(':', first_colon + 1);
  const bool others = !beside.empty() && second_colon != std::string::npos;
  const std::string label = others ? beside.substr(0, first_colon) : "";
  const Program prose_other{
      "prose-auditor " + label,
      {others ? beside.substr(first_colon + 1, second_colon - first_colon - 1) : ""}};
  const Program pacer_other{"learning-pacer " + label,
                            {others ? beside.substr(second_colon + 1) : ""}};
  if (others) {
    for (Programs* programs : {&pings, &starts}) {
      programs->push_back(&prose_other);
      programs->push_back(&pacer_other);
    }
  }
  if (paths.count("dynamic-floor")) {
    pings.push_back(&dynamic_floor);
    starts.insert(starts.begin(), &dynamic_floor);
  }

  const std::size_t scale = quick ? 100 : 1;
  const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n";
  const std::string note = bench::markdown_note(100000, 1, 0.2);
  const std::string inspect = bench::tool_call_line("inspect_markdown", "text", note) + "\n";
  const std::string sprint =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"build_sprint","arguments":{"topic":"线性代数","days":10,"daily_minutes":60,"confidence":3,"weak_points":"特征值"}}})"
      "\n";
  const std::string initialize =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":")" +
      std::string(frame::kProtocolVersion) +
      R"(","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
      "\n";

  // The sprint's reply is some 4 KB where the floor's is a few dozen bytes; a floor whose replies
  // are as long shows what of the difference is writing and reading the reply itself.
  const std::size_t sprint_reply_size = reply_size(pacer, sprint);
  const Program floor_sized{"floor --reply-size",
                            {paths["floor"], "--reply-size", std::to_string(sprint_reply_size)}};

  const std::vector<Workload> workloads = {
      {"pipelined pings", ping, 100000 / scale, pipelined, pings, "requests/s"},
      {"strict round trips (ping)", ping, 20000 / scale, round_trips_in_turns_of(200),
       with_unconfined({&floor, &prose, &pacer}), "us/request"},
      {"inspect_markdown, 100000 characters", inspect, std::max<std::size_t>(300 / scale, 3),
       round_trips_in_turns_of(10), with_unconfined({&floor_pass, &floor, &prose}), "us/request"},
      {"build_sprint, 10 days", sprint, 20000 / scale, round_trips_in_turns_of(100),
       with_unconfined({&floor, &pacer}), "us/request"},
      {"build_sprint, 10 days, against a floor whose replies are as long",
       sprint,
       20000 / scale,
       round_trips_in_turns_of(100),
       {&floor_sized, &pacer},
       "us/request"},
      {"cold start to the first initialize reply", initialize, std::max<std::size_t>(50 / scale, 2),
       cold_starts, starts, "us/start"},
  };

  std::printf("inspect request: %zu bytes (%zu characters of Markdown)\n", inspect.size(),
              std::size_t{100000});
  std::printf("sprint reply: %zu bytes\n\n", sprint_reply_size);
  for (const Workload& workload : workloads) {
    if (workload.name.find(only) == std::string::npos) continue;
    std::printf("== %s: %zu requests, %d rounds\n", workload.name.c_str(), workload.count, rounds);
    std::map<const Program*, std::vector<double>> seconds, cpu_seconds, ratios;
    std::map<const Program*, long> peak;
    for (int round = 0; round < rounds; ++round) {
      // Interleave: every program runs in every round, the order turning from round to round.
      Programs order = workload.programs;
      std::rotate(order.begin(), order.begin() + round % static_cast<int>(order.size()),
                  order.end());
      const std::vector<Measurement> measured = workload.run(order, workload.line, workload.count);
      std::map<const Program*, double> this_round;
      for (std::size_t k = 0; k < order.size(); ++k) {
        this_round[order[k]] = measured[k].seconds;
        seconds[order[k]].push_back(measured[k].seconds);
        cpu_seconds[order[k]].push_back(measured[k].cpu_seconds);
        peak[order[k]] = std::max(peak[order[k]], measured[k].peak_kib);
      }
      const double floor_seconds = this_round[workload.programs.front()];
      std::printf("  round %d:", round + 1);
      for (const Program* program : workload.programs) {
        ratios[program].push_back(this_round[program] / floor_seconds);
        std::printf("  %s %.3f s (%.2fx)", program->name.c_str(), this_round[program],
                    this_round[program] / floor_seconds);
      }
      std::printf("\n");
    }
    for (const Program* program : workload.programs) {
      const double s = median(seconds[program]);
      const double per = workload.unit == "requests/s"
                             ? workload.count / s
                             : s * 1e6 / static_cast<double>(workload.count);
      const double cpu_per =
          median(cpu_seconds[program]) * 1e6 / static_cast<double>(workload.count);
      std::printf(
          "  median %-26s %10.1f %s   ratio to %s %.2fx   own processor time %.1f us per %s   peak "
          "RSS %ld KiB\n",
          program->name.c_str(), per, workload.unit.c_str(),
          workload.programs.front()->name.c_str(), median(ratios[program]), cpu_per,
          workload.unit == "us/start" ? "start" : "request", peak[program]);
    }
    std::printf("\n");
  }
  return 0;
}
