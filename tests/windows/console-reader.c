/* Prints what another process's console shows: attaches to the console of
 * the first process with the given image name and writes each row of its
 * screen buffer, up to the cursor and without trailing blanks, to FILE. The
 * Windows way to read a console window that no terminal stands behind.
 *   console-reader.exe NAME FILE */
#include <windows.h>
#include <tlhelp32.h>
#include <stdio.h>

static DWORD FindProcess(const char *name)
{
	PROCESSENTRY32 entry;
	DWORD pid = 0;
	BOOL more;
	HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
	if (snapshot == INVALID_HANDLE_VALUE)
		return 0;
	entry.dwSize = sizeof entry;
	for (more = Process32First(snapshot, &entry); more && pid == 0; more = Process32Next(snapshot, &entry))
		if (lstrcmpiA(entry.szExeFile, name) == 0)
			pid = entry.th32ProcessID;
	CloseHandle(snapshot);
	return pid;
}

int main(int argc, char *argv[])
{
	CONSOLE_SCREEN_BUFFER_INFO info;
	HANDLE console;
	FILE *out;
	DWORD pid;
	SHORT y;
	char row[512];

	if (argc != 3) {
		fprintf(stderr, "usage: console-reader NAME FILE\n");
		return 2;
	}
	if ((out = fopen(argv[2], "wb")) == NULL || (pid = FindProcess(argv[1])) == 0) {
		fprintf(stderr, "console-reader: cannot write %s or find %s\n", argv[2], argv[1]);
		return 1;
	}
	FreeConsole();
	if (!AttachConsole(pid))
		return 3;
	console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
	                      OPEN_EXISTING, 0, NULL);
	if (console == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(console, &info))
		return 4;
	for (y = 0; y < info.dwCursorPosition.Y || (y == info.dwCursorPosition.Y && info.dwCursorPosition.X > 0); ++y) {
		COORD at = {0, y};
		DWORD width = info.dwSize.X < (SHORT)sizeof row ? (DWORD)info.dwSize.X : sizeof row, n = 0;
		ReadConsoleOutputCharacterA(console, row, width, at, &n);
		while (n > 0 && row[n - 1] == ' ')
			--n;
		fwrite(row, 1, n, out);
		fputc('\n', out);
	}
	return fclose(out) == 0 ? 0 : 5;
}
