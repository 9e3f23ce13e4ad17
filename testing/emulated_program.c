/* Stands in for a program built for another processor, under the name the
   tests start it by. With QEMU set to 1, runs PROGRAM_PATH under the
   emulator (EMULATOR_COMMAND, qemu-user's command and its options), which
   this machine cannot do of itself without binfmt_misc; otherwise (32-bit
   x86, which the kernel runs) runs it directly. LD_PRELOAD names libraries
   built for the program's processor: it reaches this stand-in as
   TARGET_LD_PRELOAD, so that no loader of this machine meets it on the way
   (in setpriv or prlimit), and reaches the program through qemu's -E, taken
   out of qemu's own environment, where this machine's loader would try to
   load it into qemu, or as LD_PRELOAD again. The name as typed (argv[0])
   reaches the program through qemu's -0. TARGET_PROGRAM, where it is set,
   names a copy of the program to run instead (one that the user nobody may
   reach). Linked statically, so that no loader sees LD_PRELOAD before it is
   moved. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern char** environ;

/* The list of libraries of an LD_PRELOAD or TARGET_LD_PRELOAD entry, or
   NULL. */
static char* preloaded(char* entry)
{
    static const char* const names[] = {"LD_PRELOAD=", "TARGET_LD_PRELOAD="};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
        if (strncmp(entry, names[i], strlen(names[i])) == 0)
            return entry + strlen(names[i]);
    return NULL;
}

int main(int argc, char** argv)
{
#if QEMU
    static const char* const emulator[] = {EMULATOR_COMMAND};
#else
    static const char* const emulator[] = {NULL};
#endif
    const size_t emulator_words = QEMU ? sizeof emulator / sizeof emulator[0] : 0;
    size_t environment_size = 0;
    while (environ[environment_size] != NULL)
        ++environment_size;
    /* The emulator, -0 NAME, -E and each preload entry, the program, its
       arguments. */
    char** words = calloc(emulator_words + 4 + 2 * environment_size + (size_t)argc, sizeof *words);
    char** environment = calloc(environment_size + 1, sizeof *environment);
    if (words == NULL || environment == NULL) {
        perror("emulated program");
        return 127;
    }
    size_t n = 0;
    for (size_t i = 0; i < emulator_words; ++i)
        words[n++] = (char*)emulator[i];
    /* Without a name (argc 0) qemu gives the program its path instead. */
    if (QEMU && argc > 0) {
        words[n++] = "-0";
        words[n++] = argv[0];
    }
    const char* program = PROGRAM_PATH;
    size_t kept = 0;
    for (char** entry = environ; *entry != NULL; ++entry) {
        if (strncmp(*entry, "TARGET_PROGRAM=", 15) == 0) {
            program = *entry + 15;
            continue;
        }
        char* libraries = preloaded(*entry);
        /* Either entry ends in LD_PRELOAD=LIBRARIES, the program's. */
        char* program_entry = libraries == NULL ? NULL : libraries - strlen("LD_PRELOAD=");
        if (program_entry == NULL) {
            environment[kept++] = *entry;
        } else if (QEMU) {
            words[n++] = "-E";
            words[n++] = program_entry;
        } else {
            environment[kept++] = program_entry;
        }
    }
    /* qemu takes the program's path; the kernel, its name. */
    words[n++] = QEMU || argc == 0 ? (char*)program : argv[0];
    for (int i = 1; i < argc; ++i)
        words[n++] = argv[i];
    const char* path = QEMU ? words[0] : program;
    execve(path, words, environment);
    fprintf(stderr, "emulated program: cannot run %s: %s\n", path, strerror(errno));
    return 127;
}
