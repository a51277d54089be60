# A server on a real Windows console, as a user types into it: starts SERVER in a console of its
# own, types into that console a request whose text is Chinese and Enter, waits for the Chinese
# reply on the screen, then types Ctrl+Z and Enter, the console's end of input, and expects the
# server to end with status 0. Wine delivers no console keystrokes, so this runs on Windows only
# (the CI's Windows jobs).
#   usage: powershell -File real-console.ps1 SERVER
param([Parameter(Mandatory = $true)][string] $Server)
$ErrorActionPreference = 'Stop'

Add-Type -TypeDefinition @'
using System;
using System.Runtime.InteropServices;
using System.Text;

public static class TypedConsole {
  [StructLayout(LayoutKind.Explicit, CharSet = CharSet.Unicode)]
  public struct KeyEvent {
    [FieldOffset(0)] public int KeyDown;
    [FieldOffset(4)] public ushort RepeatCount;
    [FieldOffset(6)] public ushort VirtualKey;
    [FieldOffset(8)] public ushort ScanCode;
    [FieldOffset(10)] public char Character;
    [FieldOffset(12)] public uint ControlKeys;
  }
  [StructLayout(LayoutKind.Explicit)]
  public struct InputRecord {
    [FieldOffset(0)] public ushort EventType;
    [FieldOffset(4)] public KeyEvent Key;
  }

  [DllImport("kernel32.dll", SetLastError = true)] public static extern bool FreeConsole();
  [DllImport("kernel32.dll", SetLastError = true)] public static extern bool AttachConsole(uint pid);
  [DllImport("kernel32.dll", SetLastError = true, CharSet = CharSet.Unicode)]
  static extern IntPtr CreateFileW(string name, uint access, uint share, IntPtr security,
                                   uint creation, uint flags, IntPtr template);
  [DllImport("kernel32.dll", SetLastError = true)]
  static extern bool WriteConsoleInputW(IntPtr input, InputRecord[] records, uint count, out uint written);
  [DllImport("kernel32.dll", SetLastError = true, CharSet = CharSet.Unicode)]
  static extern bool ReadConsoleOutputCharacterW(IntPtr output, StringBuilder text, uint length,
                                                 uint origin, out uint read);

  const uint GenericReadWrite = 0xC0000000, ShareReadWrite = 3, OpenExisting = 3;
  public static IntPtr Open(string name) {
    IntPtr handle = CreateFileW(name, GenericReadWrite, ShareReadWrite, IntPtr.Zero, OpenExisting, 0, IntPtr.Zero);
    if (handle == new IntPtr(-1)) throw new Exception(name + ": error " + Marshal.GetLastWin32Error());
    return handle;
  }

  // Each character as a key pressed and released; `virtualKey` and `controlKeys` for all of them.
  public static void Type(IntPtr input, string text, ushort virtualKey, uint controlKeys) {
    var records = new InputRecord[text.Length * 2];
    for (int k = 0; k < text.Length; ++k) {
      for (int up = 0; up < 2; ++up) {
        var record = new InputRecord();
        record.EventType = 1;  // KEY_EVENT
        record.Key.KeyDown = up == 0 ? 1 : 0;
        record.Key.RepeatCount = 1;
        record.Key.VirtualKey = virtualKey;
        record.Key.Character = text[k];
        record.Key.ControlKeys = controlKeys;
        records[2 * k + up] = record;
      }
    }
    uint written;
    if (!WriteConsoleInputW(input, records, (uint)records.Length, out written))
      throw new Exception("WriteConsoleInputW: error " + Marshal.GetLastWin32Error());
  }

  public static string Screen(IntPtr output) {
    var text = new StringBuilder(200 * 1000);
    uint read;
    ReadConsoleOutputCharacterW(output, text, (uint)text.Capacity, 0, out read);
    return text.ToString(0, (int)read);
  }
}
'@

$request = '{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"selection_report","arguments":{"_quillfen":{"selection":"- [ ] 写报告\n- [x] 读论文"}}}}'
$wanted = 'Markdown 检查：1 项未完成任务'
$process = Start-Process -FilePath $Server -PassThru
Start-Sleep -Seconds 2
$results = @()
[TypedConsole]::FreeConsole() | Out-Null
if (-not [TypedConsole]::AttachConsole([uint32]$process.Id)) { throw "cannot attach to the server's console" }
try {
  $in = [TypedConsole]::Open('CONIN$')
  $out = [TypedConsole]::Open('CONOUT$')
  [TypedConsole]::Type($in, $request, 0, 0)
  [TypedConsole]::Type($in, "`r", 0x0D, 0)
  $answered = $false
  for ($tries = 0; $tries -lt 100 -and -not $answered; ++$tries) {
    Start-Sleep -Milliseconds 200
    $answered = ([TypedConsole]::Screen($out)).Contains($wanted)
  }
  $results += "a typed line with Chinese is answered in Chinese: $answered"
  # Ctrl+Z (0x1A, the Z key with Ctrl held) and Enter: the console's end of input.
  [TypedConsole]::Type($in, [string][char]0x1A, 0x5A, 0x0008)
  [TypedConsole]::Type($in, "`r", 0x0D, 0)
} finally {
  [TypedConsole]::FreeConsole() | Out-Null
}
$ended = $process.WaitForExit(20000)
$results += "Ctrl+Z and Enter end the server: $ended, status $(if ($ended) { $process.ExitCode } else { 'none' })"
$results | ForEach-Object { Write-Output $_ }
if (-not $answered -or -not $ended -or $process.ExitCode -ne 0) {
  if (-not $ended) { $process.Kill() }
  exit 1
}
