
../outside.ogg
/etc/absolute.ogg
kept.ogg
replaced.ogg
fine.ogg
sub/../up.ogg
*
*"Fô"Fõ 