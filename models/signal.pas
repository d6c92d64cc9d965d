{ Model program frame: samples the model function SIGNALF of signal.inc 512
  times over the analysis time Ta and writes them with their bounds to signal.dat. }
{$mode tp}
{$asmmode intel}
{$I+}
program signal;

{ The system calls of the sample file, bound to the very entry points of the
  system unit that BaseUnix binds its fpOpen and the rest to. Pascal's
  Rewrite cannot create exclusively (it writes through a link planted under
  the name), and using BaseUnix itself makes each build link 6 to 9 ms
  longer. }
const
  O_WRONLY = $1;
  O_CREAT = $40;
  O_EXCL = $80;
  ESysEINTR = 4;
function fpOpen(PATH: PChar; FLAGS: longint; MODE: longword): longint; external name 'FPC_SYSC_OPEN';
function fpWrite(FD: longint; BUF: PChar; COUNT: int64): int64; external name 'FPC_SYSC_WRITE';
function fpClose(FD: longint): longint; external name 'FPC_SYSC_CLOSE';
function fpUnlink(PATH: PChar): longint; external name 'FPC_SYSC_UNLINK';
function fpRename(OLD_PATH, NEW_PATH: PChar): longint; external name 'FPC_SYSC_RENAME';
function fpgeterrno: longint; external name 'FPC_SYS_GETERRNO';

{ No screen unit is linked: its start-up would reprogram the terminal that
  the workbench lends to this program, and the frame never calls it. Model
  code therefore has no screen or sound operations. }

{$ifndef FPC_HAS_TYPE_EXTENDED}
  {$fatal The model programs need the 80-bit extended type of the x87}
{$endif}

var
  { The analysis time in ms; the one frame variable that model code reads. }
  TA: extended;

{ The model: function SIGNALF(t: extended): extended, t in ms. }
{$I signal.inc}

const
  SAMPLE_COUNT = 512;
  { x87 control word: invalid operation, division by zero and overflow trap;
    denormal, underflow and precision stay quiet; 64-bit significand;
    round to nearest. }
  FRAME_FPU_CONTROL = $1332;

  { Ta, the samples, the upper bound, the lower bound twice. }
  RECORD_COUNT = SAMPLE_COUNT + 4;
  RECORD_BYTES = 10;

var
  { The arguments as they stand, whatever their length: a Pascal string
    would cut a long directory into the name of another one. }
  ARG_TA, ARG_DIR: AnsiString;
  { The file's records in memory, written in one piece. }
  RECORDS: packed array[0..RECORD_COUNT - 1] of extended;
  RECORD_BYTES_ALL: packed array[0..RECORD_COUNT * RECORD_BYTES - 1] of byte absolute RECORDS;
  SAMPLES: array[1..SAMPLE_COUNT] of extended;
  TIME_T: extended;
  UPPER_BOUND, LOWER_BOUND: extended;
  COUNTER: smallint;
  SAVED_EXIT: pointer;
  { The records go to signal.new first, which then replaces signal.dat: a
    full disk or a write error halfway never costs the samples already there. }
  NEW_PATH, OUTPUT_PATH: AnsiString;
  OUTPUT_FD: longint;
  WRITING: boolean;

{ True when an x87 answers: after FNINIT its status word reads 0 and its
  control word holds the reset value $037F. }
function COPROCESSOR_PRESENT: boolean;
var
  STATUS_WORD, CONTROL_WORD: word;
begin
  STATUS_WORD := $5A5A;
  CONTROL_WORD := 0;
  asm
    fninit
    fnstsw STATUS_WORD
    fnstcw CONTROL_WORD
  end;
  COPROCESSOR_PRESENT := (Lo(STATUS_WORD) = 0) and ((CONTROL_WORD and $103F) = $003F);
end;

{ Writes the run-time error report in one line and leaves the code as the exit
  status. Free Pascal reports a floating division by zero as 208; this
  system has always called it 200. }
procedure FRAME_EXIT;
begin
  ExitProc := SAVED_EXIT;
  if ErrorAddr <> nil then
  begin
    if WRITING then
    begin
      if OUTPUT_FD >= 0 then
        fpClose(OUTPUT_FD);
      fpUnlink(PChar(NEW_PATH));
    end;
    InOutRes := 0;
    if ExitCode = 208 then
      ExitCode := 200;
    InOutRes := 0;
    {$I-}
    Write('Runtime error ', ExitCode, #13#10);
    Flush(Output);
    {$I+}
    InOutRes := 0;
    ErrorAddr := nil;
  end;
end;

{ Stops the run when a model value is infinite (205) or not a number (207):
  some library functions return those quietly instead of trapping. An
  extended is infinite or NaN when its 15 exponent bits are all set; it is
  infinite when the 63 fraction bits below the integer bit are all clear. }
procedure CHECK_FINITE(V: extended);
type
  EXTENDED_BITS = record
    SIGNIFICAND: qword;
    SIGN_EXPONENT: word;
  end;
var
  X: extended;
  BITS: EXTENDED_BITS absolute X;
begin
  X := V;
  if (BITS.SIGN_EXPONENT and $7FFF) = $7FFF then
    if (BITS.SIGNIFICAND shl 1) = 0 then
      RunError(205)
    else
      RunError(207);
end;

{ The model's value at time T, checked. }
function MODEL_VALUE(T: extended): extended;
var
  V: extended;
begin
  V := SIGNALF(T);
  CHECK_FINITE(V);
  MODEL_VALUE := V;
end;

{ Argument N of the command line, or the empty text when there is none. }
function ARGUMENT(N: longint): AnsiString;
var
  R: AnsiString;
begin
  R := '';
  if N < argc then
    SetString(R, argv[N], strlen(argv[N]));
  ARGUMENT := R;
end;

{ Ta from the first argument: a whole number in 16 bits after any leading
  blanks, or 0 when the text is anything else. }
function TA_FROM_TEXT(const S: AnsiString): smallint;
var
  VALUE: int64;
  CODE: word;
begin
  Val(S, VALUE, CODE);
  if (CODE <> 0) or (VALUE < -32768) or (VALUE > 32767) then
    TA_FROM_TEXT := 0
  else
    TA_FROM_TEXT := VALUE;
end;

{ A name built the DOS way, every backslash a directory separator. }
function HOST_PATH(const S: AnsiString): AnsiString;
var
  K: longint;
  R: AnsiString;
begin
  R := S;
  for K := 1 to Length(R) do
    if R[K] = '\' then
      R[K] := '/';
  HOST_PATH := R;
end;

{ Ends the run with the operating system's error code of the failed step. }
procedure FILE_FAILED;
begin
  RunError(fpgeterrno);
end;

{ signal.new made fresh (whatever stood under that name goes, a link as
  itself, never what it points to; a name planted meanwhile is refused),
  written whole, then renamed over signal.dat, which replaces a link there
  rather than writing through it. }
procedure WRITE_SAMPLE_FILE;
var
  DONE, N: int64;
begin
  fpUnlink(PChar(NEW_PATH));
  WRITING := true;
  OUTPUT_FD := fpOpen(PChar(NEW_PATH), O_WRONLY or O_CREAT or O_EXCL, $1B6);  { rw-rw-rw- less the umask }
  if OUTPUT_FD < 0 then
    FILE_FAILED;
  DONE := 0;
  while DONE < SizeOf(RECORD_BYTES_ALL) do
  begin
    N := fpWrite(OUTPUT_FD, PChar(@RECORD_BYTES_ALL[DONE]), SizeOf(RECORD_BYTES_ALL) - DONE);
    if N > 0 then
      DONE := DONE + N
    else if (N = 0) or (fpgeterrno <> ESysEINTR) then
      FILE_FAILED;
  end;
  N := fpClose(OUTPUT_FD);
  OUTPUT_FD := -1;
  if N <> 0 then
    FILE_FAILED;
  if fpRename(PChar(NEW_PATH), PChar(OUTPUT_PATH)) <> 0 then
    FILE_FAILED;
  WRITING := false;
end;

begin
  if not COPROCESSOR_PRESENT then
  begin
    Write('Numeric co-processor required', #13#10);
    Halt(255);
  end;
  Set8087CW(FRAME_FPU_CONTROL);
  SAVED_EXIT := ExitProc;
  ExitProc := @FRAME_EXIT;

  ARG_TA := ARGUMENT(1);
  ARG_DIR := ARGUMENT(2);
  OUTPUT_PATH := HOST_PATH(ARG_DIR + '\signal.dat');
  NEW_PATH := HOST_PATH(ARG_DIR + '\signal.new');
  OUTPUT_FD := -1;
  COUNTER := TA_FROM_TEXT(ARG_TA);
  TA := COUNTER;

  { The first call only seeds the bounds. }
  TIME_T := 0;
  SAMPLES[1] := MODEL_VALUE(TIME_T);
  UPPER_BOUND := SAMPLES[1];
  LOWER_BOUND := SAMPLES[1];
  for COUNTER := 1 to SAMPLE_COUNT do
  begin
    { t_i = (i - 1) * Ta / 512: the product first, exact in 64 bits. }
    TIME_T := ((COUNTER - 1) * TA) / SAMPLE_COUNT;
    SAMPLES[COUNTER] := MODEL_VALUE(TIME_T);
    if SAMPLES[COUNTER] > UPPER_BOUND then
      UPPER_BOUND := SAMPLES[COUNTER];
    if SAMPLES[COUNTER] < LOWER_BOUND then
      LOWER_BOUND := SAMPLES[COUNTER];
  end;

  { Only now is the file touched: a failed run leaves the old one alone. }
  RECORDS[0] := TA;
  for COUNTER := 1 to SAMPLE_COUNT do
    RECORDS[COUNTER] := SAMPLES[COUNTER];
  RECORDS[SAMPLE_COUNT + 1] := UPPER_BOUND;
  RECORDS[SAMPLE_COUNT + 2] := LOWER_BOUND;
  RECORDS[SAMPLE_COUNT + 3] := LOWER_BOUND;
  WRITE_SAMPLE_FILE;
end.
