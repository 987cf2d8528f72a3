/* Parses a whole file with libyaml's event loop and nothing else: the
   floor that scripts/bench.sh holds idxcheck's decoding of index.yml to. */
#include <stdio.h>
#include <stdlib.h>
#include <yaml.h>
int main(int argc, char **argv) {
  FILE *f = argc == 2 ? fopen(argv[1], "rb") : NULL;
  if (f == NULL || fseek(f, 0, SEEK_END) != 0) return 2;
  long size = ftell(f);
  unsigned char *bytes = malloc(size > 0 ? (size_t)size : 1);
  rewind(f);
  if (bytes == NULL || fread(bytes, 1, (size_t)size, f) != (size_t)size) return 2;
  yaml_parser_t parser;
  yaml_event_t event;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, bytes, (size_t)size);
  long events = 0;
  for (int done = 0; !done; ++events) {
    if (!yaml_parser_parse(&parser, &event)) return 1;
    done = event.type == YAML_STREAM_END_EVENT;
    yaml_event_delete(&event);
  }
  printf("%ld events\n", events);
  return 0;
}
