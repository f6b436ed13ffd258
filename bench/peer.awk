# The same conversation as the program's, written in awk: the peer whose
# output the benchmark checks the program against, and whose speed it shows
# beside the program's.
BEGIN {
  printf "You are now talking to Tobrenzel!"
}
{
  printf "\nSend a message: "
  line = $0
  n = length(line)
  if (n > 0 && substr(line, n) == "\r")
    line = substr(line, 1, n - 1)
  if (line == "!stop") {
    stopped = 1
    exit
  }
  printf "Tobrenzel: %s", line
}
END {
  if (!stopped)
    printf "\nSend a message: "
  printf "You have stopped talking to Tobrenzel."
}
