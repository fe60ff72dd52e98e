/* Greeting: puts "Hello <first name>," at the cursor of the message,
   taking the first name from the recipient in the header. */
if RUXOGETHEADER() <> 'OK' then do
  say 'No message is open.'
  return 1
end
parse var RUXOHEADER.TO.NAME first .
if first = '' | translate(first) = 'ALL' then greeting = 'Hello all,'
else greeting = 'Hello' first','
call RUXOINSERTTEXT greeting || '0a'x || '0a'x
return 0
