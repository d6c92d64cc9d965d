/* exit_at_once: the cheapest child there is, a C program that exits at once.
   The start-up benchmark runs QV_5 with it as the command interpreter, to
   show what three start-up lines cost as children whatever they do. */
int main(void) { return 0; }
