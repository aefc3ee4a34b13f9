// CPU time of the program idling on a still scene: the built `vexa` plays a
// game that shows a line of text and then waits five seconds.  The counter
// `core_ratio` is the CPU time the process used over the wall time of the
// wait (1.0 = one core busy all the time); the start-up and end of the run
// are measured by a game without the wait and taken off (`quick_run_s` is
// that whole run: an upper bound of the time to the first frame).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Usage {
    double cpu = 0;   // user + system seconds of the child
    double wall = 0;  // seconds
};

Usage RunGame(const fs::path& program, const fs::path& folder, const char* platform) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", platform, 1);
        ::setenv("VEXA_NONINTERACTIVE", "1", 1);
        std::string p = program.string(), f = folder.string();
        ::execl(p.c_str(), p.c_str(), f.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    Usage usage;
    int status = 0;
    struct rusage ru {};
    if (pid > 0 && ::wait4(pid, &status, 0, &ru) == pid) {
        usage.cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                    static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    }
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return usage;
}

fs::path Program() {
    fs::path self = fs::read_symlink("/proc/self/exe");
    return self.parent_path().parent_path() / "vexa";
}

void WriteGame(const fs::path& folder, const std::string& script) {
    fs::create_directories(folder);
    std::ofstream(folder / "start.vxs", std::ios::binary) << script;
    fs::remove(folder / "System.dat");
}

void BM_IdleStillScene(benchmark::State& state) {
    const fs::path program = Program();
    if (!fs::exists(program)) {
        state.SkipWithError(("the program is not built: " + program.string()).c_str());
        return;
    }
    const fs::path base = fs::temp_directory_path() / ("vexa-idle-" + std::to_string(::getpid()));
    const fs::path idle = base / "idle", quick = base / "quick";
    WriteGame(idle, "TextSpeedSet(0);\r\nStrOut(\"still\");\r\nWait(5000);\r\n");
    WriteGame(quick, "TextSpeedSet(0);\r\nStrOut(\"still\");\r\n");
    double ratio = 0;
    for (auto _ : state) {
        Usage a = RunGame(program, idle, "offscreen");
        Usage b = RunGame(program, quick, "offscreen");
        const double wall = a.wall - b.wall;
        ratio = wall > 0 ? (a.cpu - b.cpu) / wall : 0;
        state.counters["idle_cpu_s"] = a.cpu - b.cpu;
        state.counters["idle_wall_s"] = wall;
        // A whole run of the quick game: start, first frame, end in order.
        state.counters["quick_run_s"] = b.wall;
    }
    state.counters["core_ratio"] = ratio;
    fs::remove_all(base);
}

BENCHMARK(BM_IdleStillScene)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
