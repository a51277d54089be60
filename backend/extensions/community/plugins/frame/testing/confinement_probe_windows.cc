// Confines itself as the servers do on Windows, then writes one line for each restriction: what
// reading it back gives (1 on, 0 off, "unread" where the system does not answer the query), and
// for the two that can be tried, whether what they forbid still works ("refused" or
// "allowed"). Exits 77 when no restriction could be applied.
#include <windows.h>

#include <cstdio>
#include <string>

#include "frame/platform.h"

namespace {

template <typename Policy>
bool read_policy(PROCESS_MITIGATION_POLICY which, Policy& policy) {
  return GetProcessMitigationPolicy(GetCurrentProcess(), which, &policy, sizeof policy) != 0;
}

void report(const char* name, bool read, unsigned value) {
  if (read) {
    std::printf("%s: %u\n", name, value);
  } else {
    std::printf("%s: unread\n", name);
  }
}

}  // namespace

int main() {
  if (!frame::confine_process()) return 77;
  // Which wine runs the probe, if one does: its stubs accept calls they do not carry out.
  using WineVersion = const char*(CDECL*)();
  if (const auto wine_version = reinterpret_cast<WineVersion>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))))
    std::printf("wine: %s\n", wine_version());

  PROCESS_MITIGATION_DYNAMIC_CODE_POLICY dynamic_code{};
  report("dynamic code prohibited", read_policy(ProcessDynamicCodePolicy, dynamic_code),
         dynamic_code.ProhibitDynamicCode);
  PROCESS_MITIGATION_STRICT_HANDLE_CHECK_POLICY handles{};
  report("strict handle checks", read_policy(ProcessStrictHandleCheckPolicy, handles),
         handles.RaiseExceptionOnInvalidHandleReference);
  PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extension_points{};
  report("extension points disabled",
         read_policy(ProcessExtensionPointDisablePolicy, extension_points),
         extension_points.DisableExtensionPoints);
  PROCESS_MITIGATION_IMAGE_LOAD_POLICY images{};
  report("images from System32 only", read_policy(ProcessImageLoadPolicy, images),
         images.PreferSystem32Images && images.NoRemoteImages);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  const bool job_read = QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation,
                                                  &limits, sizeof limits, nullptr) != 0;
  report("one process in the job",
         job_read && (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_ACTIVE_PROCESS),
         limits.BasicLimitInformation.ActiveProcessLimit == 1);

  // Memory that may be executed, which prohibited dynamic code refuses.
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
  std::printf("executable memory: %s\n", page == nullptr ? "refused" : "allowed");

  // A child process, which the job's limit of one process refuses.
  wchar_t command[] = L"cmd.exe /c exit 0";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const bool started = CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr,
                                      nullptr, &startup, &child) != 0;
  std::printf("child process: %s\n", started ? "allowed" : "refused");
  if (started) {
    WaitForSingleObject(child.hProcess, 5000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
  }
  std::fflush(stdout);
  return 0;
}
