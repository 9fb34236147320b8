package jnifixture;

public class Fields {
  public int i = 1;
  public short s = 2;
  public boolean z = true;
  public float f = 1.5f;
  public double d = 2.5;
  public String text = "from java";
  public byte b = -3;
  public char c = '\uffff';
  public long j = 9;
}
