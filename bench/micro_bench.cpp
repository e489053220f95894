// In-process figures of the two hot paths: the field reader going through a large file, and
// the renderer turning a changed screen model into bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/byte_io.h"
#include "platform/file_system.h"
#include "platform/terminal_display.h"
#include "services/console.h"
#include "services/textfile.h"
#include "testing/string_streams.h"

namespace vornak {
namespace {

// A file of `lines` lines in the temporary directory, removed at the end.
class LinesFile {
 public:
  explicit LinesFile(long lines) {
    path_ = (std::filesystem::temp_directory_path() /
             ("vornak-micro-" + std::to_string(lines) + ".txt"))
                .string();
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    for (long k = 1; k <= lines; ++k)
      out << "Line " << k << " of the introductory text that the SysOp wrote.\r\n";
    size_ = static_cast<long>(out.tellp());
  }
  ~LinesFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  long size() const { return size_; }

 private:
  std::string path_;
  long size_ = 0;
};

void BM_ReadFieldThroughAFile(benchmark::State& state) {
  const LinesFile file(state.range(0));
  PosixFileSystem fs;
  long fields = 0;
  for (auto _ : state) {
    TextFiles files(fs);
    files.OPENFILE(file.path(), 5, FileMode::Input);
    while (!files.ATEND(5)) {
      std::string_view field = files.READFIELD(5);
      benchmark::DoNotOptimize(field);
      ++fields;
    }
    files.CLOSEFILE(5);
  }
  state.SetBytesProcessed(state.iterations() * file.size());
  state.SetItemsProcessed(fields);
}
BENCHMARK(BM_ReadFieldThroughAFile)->Arg(100000)->Unit(benchmark::kMillisecond);

// A console drawn on nothing: its frame is the model the renderer is given.
struct Model {
  Model() : display(sink, TerminalOptions{}), console(display) {}
  StringSink sink;
  TerminalDisplay display;
  Console console;
};

void fill_window(Console& con) {
  con.SETCOLOR(11, 0);
  con.CLEARSCREEN();
  for (int n = 0; n < 23; ++n) con.PUTTEXT("Line " + std::to_string(n) + " of the text.", true);
}

// `pen`: the colour the terminal has in force, that of the last cell drawn.
void render(benchmark::State& state, const std::optional<Frame>& shown, const Frame& wanted,
            std::optional<std::uint8_t> pen_before) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Each frame ends with no scrolling region left set, as on a terminal given back.
    TerminalModes modes{pen_before, 0};
    std::string out = render_frame(shown, wanted, TerminalOptions{}, modes);
    out += scrolling_handback(modes, wanted);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_RenderTypedCharacter(benchmark::State& state) {
  Model m;
  fill_window(m.console);
  m.console.SETCOLOR(14, 1);
  m.console.write("Answer so fa");
  const Frame shown = m.console.frame();
  m.console.write_screen("r");
  render(state, shown, m.console.frame(), m.console.attribute());
}
BENCHMARK(BM_RenderTypedCharacter);

void BM_RenderScrolledLine(benchmark::State& state) {
  Model m;
  fill_window(m.console);
  m.console.PUTTEXT("The last row", true);
  const Frame shown = m.console.frame();
  m.console.PUTTEXT("A new line at the bottom, which scrolls the window", true);
  render(state, shown, m.console.frame(), m.console.attribute());
}
BENCHMARK(BM_RenderScrolledLine);

void BM_RenderWholeScreen(benchmark::State& state) {
  Model m;
  fill_window(m.console);
  for (int n = 0; n < 24; ++n) {
    m.console.SETCOLOR(n % 16, n % 8);
    m.console.PUTTEXT(std::string(79, static_cast<char>('A' + n)), true);
  }
  render(state, std::nullopt, m.console.frame(), std::nullopt);
}
BENCHMARK(BM_RenderWholeScreen);

}  // namespace
}  // namespace vornak

BENCHMARK_MAIN();
