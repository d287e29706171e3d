#include "ui/Chooser.h"

#include <FL/Fl.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/x.H>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ui/DesktopScale.h"
#include "ui/DialogWindow.h"
#include "ui/Messages.h"

namespace ui {
namespace {

FileChooserFn& FileChooserOverride() {
  static FileChooserFn fn;
  return fn;
}

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder to show: the initial path's if it exists, else the working
// folder the program was started in (where a file named on its command
// line was taken from), else the home folder.
std::string StartFolder(const ChooserRequest& request) {
  const std::size_t slash = request.initialPath.rfind('/');
  if (slash != std::string::npos) {
    std::string folder = request.initialPath.substr(0, slash == 0 ? 1 : slash);
    if (IsFolder(folder)) return folder;
  }
  if (char* working = ::getcwd(nullptr, 0)) {  // the C library allocates it
    const std::string folder = working;
    std::free(working);
    if (IsFolder(folder)) return folder;
  }
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "/";
}

std::string ProposedName(const ChooserRequest& request) {
  const std::size_t slash = request.initialPath.rfind('/');
  return slash == std::string::npos ? request.initialPath : request.initialPath.substr(slash + 1);
}

// What the toolkit probes for its GTK chooser. The library stays loaded
// for the toolkit (which loads it anyway), and the extractor asks the C
// library for no dlclose, which is newer than the oldest systems it runs on.
bool GtkPresent() {
  for (const char* name : {"libgtk-x11-2.0.so", "libgtk-x11-2.0.so.0"}) {
    if (::dlopen(name, RTLD_LAZY | RTLD_GLOBAL) != nullptr) return true;
  }
  return false;
}

bool OnPath(const std::string& program, const std::string& searchPath) {
  std::size_t start = 0;
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    const std::string folder = searchPath.substr(start, end - start);
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// GTK's open chooser, as the toolkit starts it, shows the file's folder but
// selects nothing there: Enter would take whatever row GTK highlights. At
// the first idle moment of GTK's loop, with the chooser up, the current
// file is selected in it. GTK is reached through the symbols the toolkit
// has loaded, as the toolkit itself reaches it.
struct GtkSelection {
  std::string path;
  int triesLeft = 50;
  bool done = false;
};

struct GtkListNode {  // GList
  void* data;
  GtkListNode* next;
  GtkListNode* prev;
};

template <class Fn>
Fn GtkSymbol(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

int SelectInGtkChooser(void* data) {
  auto* selection = static_cast<GtkSelection*>(data);
  const auto toplevels = GtkSymbol<GtkListNode* (*)()>("gtk_window_list_toplevels");
  const auto chooserType = GtkSymbol<unsigned long (*)()>("gtk_file_chooser_get_type");
  const auto isA = GtkSymbol<int (*)(void*, unsigned long)>("g_type_check_instance_is_a");
  const auto select = GtkSymbol<int (*)(void*, const char*)>("gtk_file_chooser_set_filename");
  const auto listFree = GtkSymbol<void (*)(GtkListNode*)>("g_list_free");
  bool found = false;
  if (toplevels != nullptr && chooserType != nullptr && isA != nullptr && select != nullptr &&
      listFree != nullptr) {
    GtkListNode* windows = toplevels();
    for (GtkListNode* node = windows; node != nullptr; node = node->next) {
      if (node->data != nullptr && isA(node->data, chooserType()) != 0) {
        select(node->data, selection->path.c_str());
        found = true;
      }
    }
    listFree(windows);
  }
  selection->done = found || --selection->triesLeft <= 0;
  return selection->done ? 0 : 1;  // FALSE ends the idle call, TRUE repeats it
}

std::optional<std::string> RunGtkChooser(const ChooserRequest& request) {
  Fl_Native_File_Chooser chooser;
  chooser.type(request.save ? Fl_Native_File_Chooser::BROWSE_SAVE_FILE
                            : Fl_Native_File_Chooser::BROWSE_FILE);
  chooser.title(request.title.c_str());
  if (!request.filterLabel.empty()) {
    const std::string filter = NativeChooserFilter(request.filterLabel, request.pattern);
    chooser.filter(filter.c_str());
  }
  const std::string folder = StartFolder(request);
  const std::string name = ProposedName(request);
  chooser.directory(folder.c_str());
  if (!name.empty()) chooser.preset_file(name.c_str());
  chooser.options(request.confirmOverwrite ? Fl_Native_File_Chooser::SAVEAS_CONFIRM
                                           : Fl_Native_File_Chooser::NO_OPTIONS);
  GtkSelection selection{request.initialPath};
  unsigned idle = 0;
  if (!request.save && IsExistingFile(request.initialPath)) {
    const auto idleAdd = GtkSymbol<unsigned (*)(int (*)(void*), void*)>("g_idle_add");
    if (idleAdd != nullptr) idle = idleAdd(SelectInGtkChooser, &selection);
  }
  const int shown = chooser.show();
  if (idle != 0 && !selection.done) {
    if (const auto remove = GtkSymbol<int (*)(unsigned)>("g_source_remove")) remove(idle);
  }
  if (shown != 0 || chooser.filename() == nullptr) return std::nullopt;
  return std::string(chooser.filename());
}

// The folder the chooser shows, ending in '/'.
std::string FolderShown(Fl_File_Chooser& chooser) {
  std::string folder = chooser.directory() != nullptr ? chooser.directory() : "";
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// |chosen| as the chooser gave it, in the folder it shows when it is a bare
// name (the toolkit would take it in the working folder).
std::string InFolderShown(Fl_File_Chooser& chooser, const std::string& chosen) {
  if (chosen.empty() || chosen[0] == '/') return chosen;
  return FolderShown(chooser) + chosen;
}

// The chooser's name field. The toolkit puts the whole proposed path there,
// where a typed name would replace the folder too, and takes a bare name
// there in the working folder as soon as it changes. The field gets the
// proposed name alone, selected, and a bare name is put in the folder shown
// before the toolkit reads it.
class NameField {
 public:
  NameField(Fl_File_Chooser& chooser, Fl_Group* window) : chooser_(chooser) {
    field_ = Find(window);
    if (field_ == nullptr) return;
    original_ = field_->callback();
    data_ = field_->user_data();
    field_->callback(&NameField::Changed, this);
  }
  ~NameField() {
    if (field_ != nullptr) field_->callback(original_, data_);
  }
  NameField(const NameField&) = delete;
  NameField& operator=(const NameField&) = delete;

  void Propose(const std::string& name) {
    if (field_ == nullptr) return;
    field_->value(name.c_str());
    field_->position(static_cast<int>(name.size()), 0);
  }

 private:
  static Fl_File_Input* Find(Fl_Group* group) {
    if (group == nullptr) return nullptr;
    for (int i = 0; i < group->children(); ++i) {
      if (auto* field = dynamic_cast<Fl_File_Input*>(group->child(i))) return field;
      if (Fl_File_Input* inner = Find(group->child(i)->as_group())) return inner;
    }
    return nullptr;
  }
  static void Changed(Fl_Widget* widget, void* data) {
    auto* self = static_cast<NameField*>(data);
    Fl_File_Input& field = *self->field_;
    const std::string typed = field.value();
    if (!typed.empty() && typed[0] != '/') {
      // The cursor stays after the same characters.
      const std::string whole = InFolderShown(self->chooser_, typed);
      const int shift = static_cast<int>(whole.size() - typed.size());
      const int position = field.position(), mark = field.mark();
      field.value(whole.c_str());
      field.position(position + shift, mark + shift);
    }
    if (self->original_ != nullptr) self->original_(widget, self->data_);
  }

  Fl_File_Chooser& chooser_;
  Fl_File_Input* field_ = nullptr;
  Fl_Callback* original_ = nullptr;
  void* data_ = nullptr;
};

// Every place and size in |widget|'s tree times |scale|. A window's
// children are placed relative to it, and so are those of its groups.
void ScaleLayout(Fl_Widget& widget, double scale, bool isWindow) {
  const auto times = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  // The widget's own box only: a group would move its children itself.
  if (isWindow)
    widget.Fl_Widget::resize(widget.x(), widget.y(), times(widget.w()), times(widget.h()));
  else
    widget.Fl_Widget::resize(times(widget.x()), times(widget.y()), times(widget.w()),
                             times(widget.h()));
  if (Fl_Group* group = widget.as_group()) {
    for (int i = 0; i < group->children(); ++i) ScaleLayout(*group->child(i), scale, false);
    group->init_sizes();
  }
}

std::optional<std::string> RunFltkChooser(const ChooserRequest& request) {
  const std::string filter = request.filterLabel.empty()
                                 ? std::string("*")
                                 : ChooserFilterText(request.filterLabel, request.pattern);
  // Every name is accepted here, also for opening: the toolkit's own
  // complaint about a missing file would come in its alert box, not the
  // program's, and RunDesktopChooser asks again in the program's box.
  Fl_File_Chooser chooser(StartFolder(request).c_str(), filter.c_str(), Fl_File_Chooser::CREATE,
                          request.title.c_str());
  if (!request.save) chooser.newButton->hide();  // no new folder to open a file from
  chooser.textsize(DialogFontSize());
  chooser.preview(0);
  // Laid out for 96 dpi, while its fonts already follow the desktop's scale.
  if (Scale() != 1.0) ScaleLayout(*chooser.newButton->window(), Scale(), true);
  if (!request.initialPath.empty()) chooser.value(request.initialPath.c_str());
  chooser.show();
  NameField name(chooser, Fl::first_window());
  name.Propose(ProposedName(request));
  while (chooser.shown()) Fl::wait();
  if (chooser.value() == nullptr) return std::nullopt;
  std::string chosen = InFolderShown(chooser, chooser.value());
  if (request.confirmOverwrite && IsExistingFile(chosen) &&
      !AskQuestion(request.title, chosen + " already exists.\nDo you want to replace it?"))
    return std::nullopt;
  return chosen;
}

// Whatever the chooser has written so far, up to the end of its output.
void ReadAvailable(int fd, std::string& out) {
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<std::size_t>(n));
}

// zenity or kdialog as a child process, its answer read from its standard
// output. Meanwhile the toolkit's loop runs (the windows redraw; the caller
// holds their input), and the loop ends when the child has ended, not when
// its output closes: a helper it started may keep that open. The child is
// always reaped.
std::optional<std::string> RunExternalChooser(ChooserKind kind, const ChooserRequest& request) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const std::vector<std::string> command = ExternalChooserCommand(kind, request);
  std::vector<char*> argv;
  for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);  // dup2 clears close-on-exec on the copy
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  std::string out;
  Fl::add_fd(
      fds[0], FL_READ,
      [](int fd, void* data) { ReadAvailable(fd, *static_cast<std::string*>(data)); }, &out);
  int status = 0;
  // Fl::wait() without a time returns at once when no window is shown (the
  // dialog may have been closed meanwhile); a time keeps the loop patient.
  while (::waitpid(pid, &status, WNOHANG) == 0) Fl::wait(0.1);
  Fl::remove_fd(fds[0]);
  ReadAvailable(fds[0], out);
  ::close(fds[0]);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) return std::nullopt;
  return out;
}

// |request| with its owner: the newest of the program's windows on the
// screen, unless the request names one.
ChooserRequest WithOwner(const ChooserRequest& request) {
  ChooserRequest owned = request;
  if (owned.owner == 0) {
    if (Fl_Window* newest = NewestWindow()) owned.owner = fl_xid(newest);
  }
  return owned;
}

std::optional<std::string> RunDesktopChooser(const ChooserRequest& request) {
  const char* forced = std::getenv("CARVEX_FILE_CHOOSER");
  const char* path = std::getenv("PATH");
  const ChooserKind kind =
      PickChooser(forced != nullptr ? forced : "", forced == nullptr && GtkPresent(),
                  path != nullptr ? path : "");
  // The program's windows wait for the chooser, as for a modal window.
  const InputHeld held;
  for (;;) {
    std::optional<std::string> chosen;
    switch (kind) {
      case ChooserKind::kGtk:
        chosen = RunGtkChooser(request);
        break;
      case ChooserKind::kZenity:
      case ChooserKind::kKdialog:
        chosen = RunExternalChooser(kind, WithOwner(request));
        break;
      case ChooserKind::kFltk:
        chosen = RunFltkChooser(request);
        break;
    }
    // Some choosers accept a typed name that does not exist; an open
    // chooser must not, so it asks again.
    if (chosen && request.mustExist && !IsExistingFile(*chosen) &&
        !(request.acceptMissing && request.acceptMissing(*chosen))) {
      ShowMessageBox(request.title,
                     *chosen + "\nFile not found.\nCheck the file name and try again.");
      continue;
    }
    return chosen;
  }
}

}  // namespace

ChooserKind PickChooser(const std::string& forced, bool gtkPresent, const std::string& searchPath) {
  if (forced == "gtk") return ChooserKind::kGtk;
  if (forced == "zenity") return ChooserKind::kZenity;
  if (forced == "kdialog") return ChooserKind::kKdialog;
  if (forced == "fltk") return ChooserKind::kFltk;
  if (gtkPresent) return ChooserKind::kGtk;
  if (OnPath("zenity", searchPath)) return ChooserKind::kZenity;
  if (OnPath("kdialog", searchPath)) return ChooserKind::kKdialog;
  return ChooserKind::kFltk;
}

namespace {

// The label without its own "(pattern)" and the spaces before it.
std::string FilterName(const std::string& label) {
  std::string name = label;
  const std::size_t open = name.rfind('(');
  if (open != std::string::npos && !name.empty() && name.back() == ')') name.erase(open);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

}  // namespace

std::string ChooserFilterText(const std::string& label, const std::string& pattern) {
  return FilterName(label) + " (" + pattern + ")";
}

std::string NativeChooserFilter(const std::string& label, const std::string& pattern) {
  // The toolkit appends "(pattern)" to the name itself; a backslash would
  // escape the character after it.
  std::string name;
  for (char c : FilterName(label)) {
    if (c == '\\') name += '\\';
    name += c;
  }
  return name + " \t" + pattern;
}

std::vector<std::string> ExternalChooserCommand(ChooserKind kind, const ChooserRequest& request) {
  const std::string folder = StartFolder(request);
  const std::string start = folder + (folder == "/" ? "" : "/") + ProposedName(request);
  const std::string filter = ChooserFilterText(request.filterLabel, request.pattern);
  if (kind == ChooserKind::kKdialog) {
    std::vector<std::string> command = {"kdialog", "--title", request.title};
    if (request.owner != 0) {
      command.push_back("--attach");
      command.push_back(std::to_string(request.owner));
    }
    command.insert(command.end(), {request.save ? "--getsavefilename" : "--getopenfilename",
                                   start, request.pattern + "|" + filter});
    return command;
  }
  std::vector<std::string> command = {"zenity", "--file-selection", "--title=" + request.title,
                                      "--filename=" + start,
                                      "--file-filter=" + filter + " | " + request.pattern};
  if (request.owner != 0) {
    command.push_back("--attach=" + std::to_string(request.owner));
    command.push_back("--modal");
  }
  if (request.save) command.push_back("--save");
  if (request.confirmOverwrite) command.push_back("--confirm-overwrite");
  return command;
}

std::optional<std::string> RunFileChooser(const ChooserRequest& request) {
  if (FileChooserOverride()) return FileChooserOverride()(request);
  return RunDesktopChooser(request);
}

void SetFileChooserFn(FileChooserFn fn) { FileChooserOverride() = std::move(fn); }

}  // namespace ui
