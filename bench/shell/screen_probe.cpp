// Times a program's start as it reaches the X screen, the same way for any program: starts it, reads the
// whole screen over and over (MIT-SHM) for SECONDS, then ends it. Prints, in ms from the start: when the
// screen first changed; when it first showed the picture it ends on (endState); and, given the end picture
// of an earlier run (--reference), when at least half of that picture's content (its pixels that are not
// its background colour) was on screen in any shade other than the background: the first frame of the text,
// also while it fades in (textAt). --save writes the end picture.
// Usage: kovra_bench_screen_probe SECONDS [--save FILE] [--reference FILE] PROGRAM [ARGS...]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kovra_bench_screen_probe SECONDS PROGRAM [ARGS...]\n");
    return 2;
  }
  const double seconds = std::atof(argv[1]);
  int program = 2;
  std::string save, reference;
  for (; program + 1 < argc && argv[program][0] == '-'; program += 2)
    (std::strcmp(argv[program], "--save") == 0 ? save : reference) = argv[program + 1];
  Display* display = XOpenDisplay(nullptr);
  if (!display || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "no X display with MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                  nullptr, &shm, width, height);
  shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  XShmAttach(display, &shm);
  shmctl(shm.shmid, IPC_RMID, nullptr);
  const std::size_t bytes = static_cast<size_t>(image->bytes_per_line) * height;
  const auto picture = [&] {
    XShmGetImage(display, root, image, 0, 0, AllPlanes);
    return std::hash<std::string_view>{}(std::string_view(image->data, bytes));
  };

  // The reference's content: its pixels (32-bit) that are not its most frequent value, the background.
  std::vector<std::size_t> content;
  std::uint32_t background = 0;
  if (!reference.empty()) {
    std::vector<std::uint32_t> ref(bytes / 4);
    std::ifstream(reference, std::ios::binary).read(reinterpret_cast<char*>(ref.data()), static_cast<long>(bytes));
    std::map<std::uint32_t, std::size_t> counts;
    for (std::uint32_t pixel : ref) ++counts[pixel];
    for (const auto& [pixel, count] : counts)
      if (count > counts[background]) background = pixel;
    for (std::size_t i = 0; i < ref.size(); ++i)
      if (ref[i] != background) content.push_back(i);
  }
  const auto content_shown = [&] {
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(image->data);
    std::size_t shown = 0;
    for (std::size_t i : content) shown += pixels[i] != background;
    return !content.empty() && shown * 2 >= content.size();
  };
  double text_at = -1;

  const std::size_t empty = picture();
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(argv[program], argv + program);
    _exit(127);
  }
  struct Seen {
    double ms;
    std::size_t hash;
  };
  std::vector<Seen> changes;
  std::size_t last = empty;
  for (double ms = 0; ms < seconds * 1000;
       ms = std::chrono::duration<double, std::milli>(clock::now() - start).count()) {
    const std::size_t now = picture();
    if (now != last) {
      changes.push_back({ms, last = now});
      if (text_at < 0 && content_shown()) text_at = ms;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!save.empty()) std::ofstream(save, std::ios::binary).write(image->data, static_cast<long>(bytes));
  kill(-child, SIGTERM);
  waitpid(child, nullptr, 0);
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(display);
  if (changes.empty()) {
    std::fprintf(stderr, "the screen never changed\n");
    return 1;
  }
  double final_at = 0;
  for (const Seen& seen : changes)
    if (seen.hash == last) {
      final_at = seen.ms;
      break;
    }
  std::printf("{\"firstChange\":%.1f,\"endState\":%.1f,\"textAt\":%.1f,\"changes\":%zu}\n", changes.front().ms,
              final_at, text_at, changes.size());
}
