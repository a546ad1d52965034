; Dialer indicators: <category> TAB <detection name> TAB <pattern>, '#' standing for any digit.
; Category 100: other dialer indicators; category 10: known dialer companies (delivered with
; signature updates); category 0: MD5 of a file that is known not to be a dialer.
;
; Modem commands that dial a number.
100	Heuristic.Dialer.DialString	ATDT####
100	Heuristic.Dialer.DialString	ATDP####
100	Heuristic.Dialer.DialString	ATDT+####
100	Heuristic.Dialer.DialString	ATX3DT####
100	Heuristic.Dialer.DialString	ATX3DP####
;
; Premium-rate numbers, national and international forms.
100	Heuristic.Dialer.PremiumNumber	0190#######
100	Heuristic.Dialer.PremiumNumber	09003######
100	Heuristic.Dialer.PremiumNumber	+49190#######
100	Heuristic.Dialer.PremiumNumber	0049190#######
100	Heuristic.Dialer.PremiumNumber	+499003######
100	Heuristic.Dialer.PremiumNumber	00499003######
100	Heuristic.Dialer.PremiumNumber	0930######
100	Heuristic.Dialer.PremiumNumber	0939######
100	Heuristic.Dialer.PremiumNumber	+43930######
100	Heuristic.Dialer.PremiumNumber	+43939######
100	Heuristic.Dialer.PremiumNumber	0906######
100	Heuristic.Dialer.PremiumNumber	+41906######
100	Heuristic.Dialer.PremiumNumber	0909#######
100	Heuristic.Dialer.PremiumNumber	+44909#######
