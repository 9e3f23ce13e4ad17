// Without this the runtime expands wildcards in the arguments before main
// sees them; a name such as *.txt must reach the program as typed.
extern "C" {
int _dowildcard = 0;
}
