# Joins the lines of each paragraph into one, so that the installer's licence
# page wraps the text to its own width instead of leaving lone words on lines
# of their own. A blank line, a list item or an underline starts anew.
function flush() {
  if (paragraph != "") print paragraph
  paragraph = ""
}
{ sub(/\r$/, "") }
/^[ \t]*$/ { flush(); print ""; next }
/^[ \t]*[=-]+[ \t]*$/ { flush(); print; next }
/^[ \t]*([*-]|[0-9]+\.)[ \t]/ { flush(); paragraph = $0; next }
/^[ \t]*(Copyright|All rights reserved)/ { flush(); paragraph = $0; next }
{
  if (paragraph == "") { paragraph = $0; next }
  line = $0
  sub(/^[ \t]+/, "", line)
  paragraph = paragraph " " line
}
END { flush() }
