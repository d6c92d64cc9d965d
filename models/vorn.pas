{ Pass-through program: stands in for the model
  program after a signal has been drawn by hand,
  and leaves the drawn signal.dat as it is. }
{$mode tp}
{$I+}
program vorn;

var
  SAVED_EXIT: pointer;

{ A console error ends the run with the one-line
  run-time error report; when standard output is
  what failed, the report goes to standard error. }
procedure VORN_EXIT;
begin
  ExitProc := SAVED_EXIT;
  if ErrorAddr <> nil then
  begin
    InOutRes := 0;
    {$I-}
    Write('Runtime error ', ExitCode, #13#10);
    Flush(Output);
    if IOResult <> 0 then
      Write(StdErr, 'Runtime error ', ExitCode, #13#10);
    {$I+}
    InOutRes := 0;
    ErrorAddr := nil;
  end;
end;

begin
  SAVED_EXIT := ExitProc;
  ExitProc := @VORN_EXIT;
  Write('Uses Loud\Mouse', #13#10);
  Write('press Enter to continue', #13#10);
  Flush(Output);
  ReadLn;
end.
