/* Added to lld's default layout: the start-up and shared-library call stubs
   go right before the program's code, next to the functions a CGI request
   runs (cgi-startup-order.txt), which the linker places first. */
SECTIONS {
  .init : { KEEP (*(SORT_NONE(.init))) }
  .fini : { KEEP (*(SORT_NONE(.fini))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
