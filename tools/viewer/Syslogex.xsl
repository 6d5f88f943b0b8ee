<?xml version="1.0" encoding="UTF-8"?>
<!-- Renders a logtrace XML log as an HTML table: one block per day, one row per record,
     a colour per colour type. XSLT 1.0, for xsltproc and browsers that still apply
     stylesheets; tools/viewer/index.html is the full viewer (it also decodes encoded
     messages). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="html" encoding="UTF-8" indent="yes"/>

  <xsl:template match="/doc">
    <html>
      <head>
        <meta charset="utf-8"/>
        <title>logtrace log</title>
        <style>
          body { font: 14px system-ui, sans-serif; margin: 1.5em; color: #222; }
          h2 { font-size: 1.1em; margin: 1.5em 0 .4em; }
          table { border-collapse: collapse; width: 100%; }
          th, td { text-align: left; padding: .2em .6em; border-bottom: 1px solid #ddd; }
          td.msg { font-family: ui-monospace, monospace; white-space: pre-wrap; }
          tr.ct1 { background: #e8f0fe; } tr.ct2 { background: #e6f4ea; }
          tr.ct3 { background: #fef7e0; } tr.ct4 { background: #fce8e6; }
          tr.ct5 { background: #f3e8fd; } tr.ct6 { background: #e4f7fb; }
          tr.ct7 { background: #f1f3f4; }
          .encoded { color: #888; font-size: .85em; }
        </style>
      </head>
      <body>
        <xsl:for-each select="day">
          <h2><xsl:value-of select="title/date"/></h2>
          <table>
            <tr><th>Time</th><th>Level</th><th>Colour</th><th>User data</th><th>Message</th></tr>
            <xsl:for-each select="log/ln">
              <tr class="ct{ct}">
                <td><xsl:value-of select="tm"/></td>
                <td><xsl:value-of select="lv"/></td>
                <td><xsl:value-of select="ct"/></td>
                <td><xsl:value-of select="ud"/></td>
                <td class="msg">
                  <xsl:value-of select="dt"/>
                  <xsl:if test="ec = 1"><span class="encoded"> (encoded)</span></xsl:if>
                </td>
              </tr>
            </xsl:for-each>
          </table>
        </xsl:for-each>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
