/* Area list: shows every message area with its kind, format and the
   name and address written in it, in the Rexx console. */
call RUXOGETAREAS
call RUXOSHOWREXXDIALOG
say RUXOAREAS.0 'areas'
do i = 1 to RUXOAREAS.0
  say left(RUXOAREAS.i.NAME, 24) left(RUXOAREAS.i.TYPE, 8) left(RUXOAREAS.i.FORMAT, 7),
      RUXOAREAS.i.USER.NAME '('RUXOAREAS.i.USER.ADR')'
end
return 0
