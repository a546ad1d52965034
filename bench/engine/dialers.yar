// The engine's dialer rules for YARA, as bench_engine_yara.sh compares the two: the dialing
// functions a program imports, the same functions' names where a program looks them up at run
// time, and the signature data's modem dial strings and premium-rate numbers ('#' a digit).
import "pe"

rule DialerImports {
  condition:
    uint16(0) == 0x5A4D and (
      pe.imports("rasapi32.dll", "RasDialA") or pe.imports("rasapi32.dll", "RasDialW") or
      pe.imports("rasdlg.dll", "RasDialDlgA") or pe.imports("rasdlg.dll", "RasDialDlgW") or
      pe.imports("wininet.dll", "InternetDial") or pe.imports("wininet.dll", "InternetDialA") or
      pe.imports("wininet.dll", "InternetDialW") or pe.imports("wininet.dll", "InternetAutodial") or
      pe.imports("tapi32.dll", "lineMakeCall") or pe.imports("tapi32.dll", "lineMakeCallA") or
      pe.imports("tapi32.dll", "lineMakeCallW") or pe.imports("tapi32.dll", "lineDial") or
      pe.imports("tapi32.dll", "lineDialA") or pe.imports("tapi32.dll", "lineDialW") or
      pe.imports("tapi32.dll", "tapiRequestMakeCall") or pe.imports("tapi32.dll", "tapiRequestMakeCallA") or
      pe.imports("tapi32.dll", "tapiRequestMakeCallW") or pe.imports("capi2032.dll", "CAPI_PUT_MESSAGE") or
      pe.imports("capi2032.dll", "CAPI_GET_MESSAGE"))
}

rule DialerRunTimeNames {
  strings:
    $ras1 = "RasDialA" ascii wide
    $ras2 = "RasDialW" ascii wide
    $ras3 = "RasDialDlgA" ascii wide
    $ras4 = "RasDialDlgW" ascii wide
    $ras5 = "InternetDial" ascii wide
    $ras6 = "InternetAutodial" ascii wide
    $tapi1 = "lineMakeCall" ascii wide
    $tapi2 = "lineDial" ascii wide
    $tapi3 = "tapiRequestMakeCall" ascii wide
    $capi1 = "CAPI_PUT_MESSAGE" ascii wide
    $capi2 = "CAPI_GET_MESSAGE" ascii wide
  condition:
    uint16(0) == 0x5A4D and any of them
}

rule DialerIndicators {
  strings:
    $dial1 = /ATDT[0-9]{4}/
    $dial2 = /ATDP[0-9]{4}/
    $dial3 = /ATDT\+[0-9]{4}/
    $dial4 = /ATX3D[TP][0-9]{4}/
    $de1 = /0190[0-9]{7}/
    $de2 = /09003[0-9]{6}/
    $de3 = /\+49190[0-9]{7}/
    $de4 = /0049190[0-9]{7}/
    $de5 = /\+499003[0-9]{6}/
    $de6 = /00499003[0-9]{6}/
    $at1 = /093[09][0-9]{6}/
    $at2 = /\+4393[09][0-9]{6}/
    $ch1 = /0906[0-9]{6}/
    $ch2 = /\+41906[0-9]{6}/
    $uk1 = /0909[0-9]{7}/
    $uk2 = /\+44909[0-9]{7}/
  condition:
    uint16(0) == 0x5A4D and any of them
}
